#pragma once
// Finished getData results, kept per data source and SQL text while the data source is
// unchanged. The module reads the same tables again and again (every module click, every
// picker); a hit costs a look-up instead of a query, a packet and its packing.
//
// A result is stored with the data version read before its query ran and is served only
// while the data source still has that version, so a commit by anyone (this server or
// another process) makes it stale at once. Least recently used results go first when the
// cache would grow over its size.

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace korvane::appserver {

class ResultCache {
public:
    explicit ResultCache(std::size_t maxBytes) : maxBytes_(maxBytes) {}

    std::shared_ptr<const std::string> Find(const std::string& key, std::uint64_t version);
    void Store(const std::string& key, std::uint64_t version, std::shared_ptr<const std::string> value);

private:
    struct Entry {
        std::uint64_t version;
        std::shared_ptr<const std::string> value;
        std::list<std::string>::iterator lru;
    };
    void Erase(std::unordered_map<std::string, Entry>::iterator it);

    std::size_t maxBytes_;
    std::size_t bytes_ = 0;
    std::mutex mutex_;
    std::unordered_map<std::string, Entry> entries_;
    std::list<std::string> lru_;  // most recent first
};

}  // namespace korvane::appserver
