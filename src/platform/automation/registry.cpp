/*
 * Stores class registrations in a text file that is read whole, changed in memory and written back
 * whole. RegisterClass and UnregisterClass both load, edit sections and save, while
 * FindClassByProgID only loads and follows the ProgID section to the class section. Sections keep
 * their file order, but comment lines are skipped on loading and so do not survive a Save.
 */
#include "platform/automation/registry.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/automation/guid.h"

namespace korvane::automation {
namespace {

// Folds only A to Z, independent of the locale; other bytes, such as those of UTF-8 letters, must
// match exactly.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Dropping a trailing '\r' lets files with CRLF line ends parse like the others.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Load reads line by line, so a break inside a name or value would come back as a separate line.
void CheckOneLine(std::string_view s) {
    if (s.find_first_of("\r\n") != std::string_view::npos)
        throw std::invalid_argument("a registry name or value holds a line break");
}

std::string ClassKey(const CLSID& clsid) { return "CLSID\\" + GuidToString(clsid); }
std::string ProgIdKey(std::string_view progId) { return "ProgID\\" + std::string(progId); }
std::string TypeLibKey(const GUID& lib) { return "TypeLib\\" + GuidToString(lib); }

}  // namespace

std::filesystem::path RegistryPath() {
    if (const char* p = std::getenv("KORVANE_REGISTRY"); p && *p) return p;
    if (const char* p = std::getenv("XDG_CONFIG_HOME"); p && *p)
        return std::filesystem::path(p) / "korvane" / "registry";
    if (const char* p = std::getenv("HOME"); p && *p)
        return std::filesystem::path(p) / ".config" / "korvane" / "registry";
    throw std::runtime_error(
        "no place for the registration file: set KORVANE_REGISTRY, XDG_CONFIG_HOME or HOME");
}

RegistryFile RegistryFile::Load(const std::filesystem::path& path) {
    RegistryFile reg;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::error_code ec;
        // Only a file known to be absent counts as an empty registry. If the existence check
        // itself fails, Load throws, since an empty result could later be saved over existing
        // registrations.
        if (!std::filesystem::exists(path, ec) && !ec) return reg;
        throw std::runtime_error("cannot read the registration file " + path.string() + ": " +
                                 std::strerror(errno));
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // A view into line, which the next getline overwrites; whatever is kept is copied into a
        // std::string.
        const std::string_view t = Trim(line);
        if (t.empty() || t.front() == '#' || t.front() == ';') continue;
        // The size test keeps "[]" from becoming a section with an empty name; it ends in the
        // error below.
        if (t.front() == '[' && t.back() == ']' && t.size() > 2) {
            // A repeated header adds a second entry; Find, Set and Remove act on the first match.
            reg.sections_.emplace_back(std::string(t.substr(1, t.size() - 2)), Values{});
            continue;
        }
        const std::size_t eq = t.find('=');
        if (eq == std::string_view::npos || eq == 0 || reg.sections_.empty())
            throw std::runtime_error("registration file " + path.string() + ", line " +
                                     std::to_string(number) + ": expected [section] or name=value");
        // Splits at the first '=', so "Path=/opt/a=b" gives the name "Path" and the value
        // "/opt/a=b". Blanks before the '=' are dropped, those right after it stay in the value.
        reg.sections_.back().second.emplace_back(std::string(Trim(t.substr(0, eq))),
                                                 std::string(t.substr(eq + 1)));
    }
    // getline stops the same way at the end of the file and on a read error; bad() tells them
    // apart, so a half-read file is not taken as complete.
    if (in.bad()) throw std::runtime_error("cannot read the registration file " + path.string());
    return reg;
}

void RegistryFile::Save(const std::filesystem::path& path) const {
    std::ostringstream out;
    out << "# In-process automation classes and their libraries.\n";
    for (const auto& [name, values] : sections_) {
        out << "\n[" << name << "]\n";
        for (const auto& [k, v] : values) out << k << '=' << v << '\n';
    }
    const std::string text = out.str();

    auto fail = [&](const std::string& why) {
        throw std::runtime_error("cannot write the registration file " + path.string() + ": " + why);
    };
    std::error_code ec;
    if (path.has_parent_path()) {
        std::filesystem::create_directories(path.parent_path(), ec);
        if (ec) fail(ec.message());
    }
    std::filesystem::path tmp = path;
    // The process id keeps two processes from writing the same temporary. Staying in the target's
    // folder keeps the rename within one directory, so readers see the old file or the new one.
    tmp += ".tmp." + std::to_string(::getpid());
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        if (!f) fail(std::strerror(errno));
        f << text;
        // Pushes buffered text out so that a full disk shows in the check below, while the old
        // file is still in place. The end of the block closes the temporary before the rename.
        f.flush();
        if (!f) {
            std::filesystem::remove(tmp, ec);
            fail("write failed");
        }
    }
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        // A separate code, so that the clean-up does not overwrite the reason the rename failed.
        std::error_code ignored;
        std::filesystem::remove(tmp, ignored);
        fail(ec.message());
    }
}

// The pointer leads into sections_: adding or removing a section can invalidate it.
const RegistryFile::Values* RegistryFile::Find(std::string_view section) const {
    for (const auto& s : sections_)
        if (SameName(s.first, section)) return &s.second;
    return nullptr;
}

std::optional<std::string> RegistryFile::Get(std::string_view section, std::string_view name) const {
    if (const Values* values = Find(section))
        for (const auto& [k, v] : *values)
            if (SameName(k, name)) return v;
    return std::nullopt;
}

void RegistryFile::Set(std::string_view section, Values values) {
    // All checks run before the first change, so a refused call leaves the registry as it was.
    CheckOneLine(section);
    for (const auto& [k, v] : values) {
        CheckOneLine(k);
        CheckOneLine(v);
    }
    for (auto& s : sections_) {
        if (SameName(s.first, section)) {
            // The section keeps its place, and old values missing from the new list are gone.
            s.second = std::move(values);
            return;
        }
    }
    sections_.emplace_back(std::string(section), std::move(values));
}

bool RegistryFile::Remove(std::string_view section) {
    for (auto it = sections_.begin(); it != sections_.end(); ++it) {
        if (SameName(it->first, section)) {
            sections_.erase(it);
            return true;
        }
    }
    return false;
}

void RegisterClass(const ClassRegistration& reg, const std::filesystem::path& path) {
    RegistryFile file = RegistryFile::Load(path);
    file.Set(ClassKey(reg.clsid), {{"@", reg.description},
                                   {"ProgID", reg.progId},
                                   {"InprocServer32", reg.serverPath},
                                   {"ThreadingModel", reg.threadingModel},
                                   {"TypeLib", GuidToString(reg.typeLib)}});
    // Leads from the ProgID back to the class section, the path FindClassByProgID takes.
    file.Set(ProgIdKey(reg.progId), {{"@", reg.description}, {"CLSID", GuidToString(reg.clsid)}});
    file.Set(TypeLibKey(reg.typeLib),
             {{"@", reg.typeLibName}, {"Version", reg.typeLibVersion}, {"Path", reg.serverPath}});
    // Saved once after all three sections are set, so an exception from Set leaves the file on
    // disk unchanged.
    file.Save(path);
}

void UnregisterClass(const CLSID& clsid, std::string_view progId, const GUID& typeLib,
                     const std::filesystem::path& path) {
    RegistryFile file = RegistryFile::Load(path);
    bool changed = file.Remove(ClassKey(clsid));
    // Remove stands left of || so that it runs even when changed is already true; the other order
    // would skip it.
    changed = file.Remove(ProgIdKey(progId)) || changed;
    changed = file.Remove(TypeLibKey(typeLib)) || changed;
    // With nothing removed, the file is neither rewritten nor created.
    if (changed) file.Save(path);
}

std::optional<RegisteredClass> FindClassByProgID(std::string_view progId, const std::filesystem::path& path) {
    const RegistryFile file = RegistryFile::Load(path);
    const auto clsidText = file.Get(ProgIdKey(progId), "CLSID");
    if (!clsidText) return std::nullopt;
    const auto clsid = GuidFromString(*clsidText);
    if (!clsid) return std::nullopt;
    const auto server = file.Get(ClassKey(*clsid), "InprocServer32");
    if (!server || server->empty()) return std::nullopt;
    // A missing threading model does not hide the class; it comes back as an empty string.
    return RegisteredClass{*clsid, *server, file.Get(ClassKey(*clsid), "ThreadingModel").value_or("")};
}

}  // namespace korvane::automation
