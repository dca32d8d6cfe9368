/*
 * Keeps two structures over the same entries in step: a hash map for look-up and a list for age,
 * joined by the list iterator in each entry. Find moves a hit to the front and Store evicts from
 * the back. Both remove entries through Erase, which expects mutex_ to be held.
 */
#include "cache.h"

namespace korvane::appserver {

std::shared_ptr<const std::string> ResultCache::Find(const std::string& key, std::uint64_t version) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return nullptr;
    if (it->second.version != version) {
        Erase(it);
        return nullptr;
    }
    lru_.splice(lru_.begin(), lru_, it->second.lru);
    return it->second.value;
}

void ResultCache::Store(const std::string& key, std::uint64_t version,
                        std::shared_ptr<const std::string> value) {
    const std::size_t size = key.size() + value->size();
    // With maxBytes_ at 400, a key and value of 100 bytes together are kept and 101 are not.
    if (size > maxBytes_ / 4) return;  // one huge result must not evict everything else
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(key); it != entries_.end()) Erase(it);
    while (bytes_ + size > maxBytes_ && !lru_.empty()) Erase(entries_.find(lru_.back()));
    lru_.push_front(key);
    entries_.emplace(key, Entry{version, std::move(value), lru_.begin()});
    bytes_ += size;
}

void ResultCache::Erase(std::unordered_map<std::string, Entry>::iterator it) {
    bytes_ -= it->first.size() + it->second.value->size();
    lru_.erase(it->second.lru);
    entries_.erase(it);
}

}  // namespace korvane::appserver
