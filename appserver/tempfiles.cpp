/*
 * Wraps the platform's SQLite file layer so that temporary files are charged against one byte
 * counter for the process. Open chooses by its flags: a temporary file gets kTempMethods, which
 * forward to the platform's file, while other files are opened by the platform directly and bypass
 * this code from then on. Growth is charged before the platform acts, and bytes are given back on
 * truncation and close. CapTemporaryFiles has to run first, because Open forwards to the base
 * layer it finds.
 */
#include "tempfiles.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace korvane::appserver {
namespace {

constexpr int kTemporary =
    SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL | SQLITE_OPEN_TRANSIENT_DB | SQLITE_OPEN_SUBJOURNAL;

sqlite3_vfs* g_base = nullptr;
sqlite3_vfs g_capped;
std::int64_t g_cap = 0;
std::atomic<std::int64_t> g_used{0};

// A temporary file: its size as written so far, the platform's file right behind it.
struct TempFile {
    // Must stay the first member: SQLite holds a pointer to it, and Of casts that pointer back to
    // the TempFile.
    sqlite3_file base;
    std::int64_t size;
    // The memory behind this struct exists because CapTemporaryFiles adds the platform's szOsFile
    // to the size SQLite allocates.
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

TempFile* Of(sqlite3_file* f) { return reinterpret_cast<TempFile*>(f); }

// Takes the file to `end` bytes if the cap allows it.
bool Grow(TempFile* f, std::int64_t end) {
    if (end <= f->size) return true;
    const std::int64_t more = end - f->size;
    // Reserving before comparing keeps two threads from both taking the same free space. With a
    // cap of 100 and 90 used, growing a file from 20 to 40 makes 110, so the 20 are returned and
    // the growth is refused.
    if (g_used.fetch_add(more) + more > g_cap) {
        g_used.fetch_sub(more);
        return false;
    }
    f->size = end;
    return true;
}

void Shrink(TempFile* f, std::int64_t end) {
    if (end >= f->size) return;
    g_used.fetch_sub(f->size - end);
    f->size = end;
}

int Close(sqlite3_file* file) {
    TempFile* f = Of(file);
    Shrink(f, 0);
    return f->real()->pMethods->xClose(f->real());
}
int Read(sqlite3_file* f, void* buf, int n, sqlite3_int64 off) {
    return Of(f)->real()->pMethods->xRead(Of(f)->real(), buf, n, off);
}
int Write(sqlite3_file* file, const void* buf, int n, sqlite3_int64 off) {
    TempFile* f = Of(file);
    // Only the end offset counts: rewriting bytes inside the file costs nothing, while 4096 bytes
    // at offset 4096 of a 4096-byte file charge 4096.
    if (!Grow(f, off + n)) return SQLITE_FULL;
    return f->real()->pMethods->xWrite(f->real(), buf, n, off);
}
int Truncate(sqlite3_file* file, sqlite3_int64 size) {
    TempFile* f = Of(file);
    int rc = f->real()->pMethods->xTruncate(f->real(), size);
    // Bytes are released only once the platform has really cut the file.
    if (rc == SQLITE_OK) Shrink(f, size);
    return rc;
}
int Sync(sqlite3_file* f, int flags) { return Of(f)->real()->pMethods->xSync(Of(f)->real(), flags); }
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
    return Of(f)->real()->pMethods->xFileSize(Of(f)->real(), size);
}
int Lock(sqlite3_file* f, int level) { return Of(f)->real()->pMethods->xLock(Of(f)->real(), level); }
int Unlock(sqlite3_file* f, int level) { return Of(f)->real()->pMethods->xUnlock(Of(f)->real(), level); }
int CheckLock(sqlite3_file* f, int* out) {
    return Of(f)->real()->pMethods->xCheckReservedLock(Of(f)->real(), out);
}
int Control(sqlite3_file* file, int op, void* arg) {
    TempFile* f = Of(file);
    // A size hint makes the platform extend the file without a write.
    if (op == SQLITE_FCNTL_SIZE_HINT && !Grow(f, *static_cast<sqlite3_int64*>(arg))) return SQLITE_FULL;
    return f->real()->pMethods->xFileControl(f->real(), op, arg);
}
int SectorSize(sqlite3_file* f) { return Of(f)->real()->pMethods->xSectorSize(Of(f)->real()); }
int Characteristics(sqlite3_file* f) {
    return Of(f)->real()->pMethods->xDeviceCharacteristics(Of(f)->real());
}

// Version 1: temporary files need neither shared memory nor memory mapping.
const sqlite3_io_methods kTempMethods = {1,       Close,      Read,           Write,  Truncate,
                                         Sync,    FileSize,   Lock,           Unlock, CheckLock,
                                         Control, SectorSize, Characteristics};

int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
    if (!(flags & kTemporary)) return g_base->xOpen(g_base, name, file, flags, outFlags);
    TempFile* f = Of(file);
    // SQLite calls xClose only when pMethods is set, so a failed open must leave it null.
    f->base.pMethods = nullptr;
    f->size = 0;
    int rc = g_base->xOpen(g_base, name, f->real(), flags, outFlags);
    if (rc == SQLITE_OK) f->base.pMethods = &kTempMethods;
    return rc;
}

}  // namespace

void CapTemporaryFiles(std::int64_t bytes) {
    // A repeated call only moves the cap; registering again would make the layer wrap itself.
    if (g_base) {
        g_cap = bytes;
        return;
    }
    g_base = sqlite3_vfs_find(nullptr);
    if (!g_base) throw std::runtime_error("SQLite has no file layer");
    g_cap = bytes;
    // The copy keeps the platform's other entries, such as delete and random bytes, working
    // unchanged.
    g_capped = *g_base;
    g_capped.szOsFile = static_cast<int>(sizeof(TempFile)) + g_base->szOsFile;
    g_capped.zName = "korvane-capped";
    g_capped.pNext = nullptr;
    g_capped.xOpen = Open;
    if (sqlite3_vfs_register(&g_capped, 1) != SQLITE_OK)
        throw std::runtime_error("cannot register the file layer");
}

std::int64_t TemporaryFileBytes() noexcept { return g_used.load(); }

}  // namespace korvane::appserver
