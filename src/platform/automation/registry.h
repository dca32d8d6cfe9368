#pragma once
// The registration file: where hosts find in-process automation classes. A text file of
// sections, one per registry key, each with `name=value` lines ("@" is the key's default
// value):
//
//   [CLSID\{15F18C5A-...}]          @, ProgID, InprocServer32, ThreadingModel, TypeLib
//   [ProgID\KORVANE.VESPIN]          @, CLSID
//   [TypeLib\{4AA4580C-...}]         @ (library name), Version, Path
//
// Several libraries share one file: registering replaces only its own sections. Section
// names and value names are matched without regard to case, as registry keys are.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/automation/types.h"

namespace korvane::automation {

// $KORVANE_REGISTRY when set and not empty, else $XDG_CONFIG_HOME/korvane/registry, else
// $HOME/.config/korvane/registry. Throws std::runtime_error when none of these is set.
std::filesystem::path RegistryPath();

class RegistryFile {
public:
    using Values = std::vector<std::pair<std::string, std::string>>;

    // The file's sections; a missing file is an empty registry. Throws std::runtime_error
    // naming the file when it cannot be read or a line is neither a section, a value, a
    // comment nor blank.
    static RegistryFile Load(const std::filesystem::path& path);
    // Writes the whole file through a temporary in the same folder and a rename, creating
    // the folder when needed. Throws std::runtime_error naming the file on failure.
    void Save(const std::filesystem::path& path) const;

    // Values of a section; null when there is no such section.
    const Values* Find(std::string_view section) const;
    // One value of a section; nullopt when the section or the value is absent.
    std::optional<std::string> Get(std::string_view section, std::string_view name) const;
    // Replaces the section's values (the section is created at the end when new). Throws
    // std::invalid_argument for a line break in a name or value.
    void Set(std::string_view section, Values values);
    // True when a section was removed.
    bool Remove(std::string_view section);
    std::size_t SectionCount() const noexcept { return sections_.size(); }

private:
    std::vector<std::pair<std::string, Values>> sections_;
};

struct ClassRegistration {
    CLSID clsid;
    std::string description;  // the class key's default value
    std::string progId;
    std::string serverPath;      // absolute path of the library
    std::string threadingModel;  // "Apartment"
    GUID typeLib;
    std::string typeLibName;
    std::string typeLibVersion;  // "1.0"
};

// Writes the class, its ProgID and its type library into the file.
void RegisterClass(const ClassRegistration& reg, const std::filesystem::path& path);
// Removes the three sections of the class; absent sections are not an error.
void UnregisterClass(const CLSID& clsid, std::string_view progId, const GUID& typeLib,
                     const std::filesystem::path& path);

struct RegisteredClass {
    CLSID clsid;
    std::string serverPath;
    std::string threadingModel;
};

// ProgID → CLSID → the library that serves it; nullopt when the ProgID, its CLSID or the
// class's library path is not registered. Throws like RegistryFile::Load.
std::optional<RegisteredClass> FindClassByProgID(std::string_view progId, const std::filesystem::path& path);

}  // namespace korvane::automation
