#pragma once
// Numbered handles the page holds on the service's resources; safe for
// concurrent workers. Taking a handle out frees the resource once its last
// user is done with it.

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace quorvale::http {

template <class T>
class HandleTable {
 public:
  void put(uint64_t id, std::shared_ptr<T> item) {
    std::lock_guard guard(mutex_);
    items_[id] = std::move(item);
  }
  std::shared_ptr<T> find(uint64_t id) const {
    std::lock_guard guard(mutex_);
    auto it = items_.find(id);
    return it == items_.end() ? nullptr : it->second;
  }
  std::shared_ptr<T> take(uint64_t id) {
    std::lock_guard guard(mutex_);
    auto it = items_.find(id);
    if (it == items_.end()) return nullptr;
    auto item = std::move(it->second);
    items_.erase(it);
    return item;
  }
  std::vector<std::shared_ptr<T>> takeAll() {
    std::lock_guard guard(mutex_);
    std::vector<std::shared_ptr<T>> all;
    for (auto& [id, item] : items_) all.push_back(std::move(item));
    items_.clear();
    return all;
  }

 private:
  mutable std::mutex mutex_;
  std::unordered_map<uint64_t, std::shared_ptr<T>> items_;
};

}  // namespace quorvale::http
