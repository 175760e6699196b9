#pragma once

// Handles handed out by the SDK: signed 32-bit, greater than 0, from a
// counter that only grows, so a handle is never reused while the process
// could still hold it (and, after the counter wraps, never while in use).

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace lt::sdk {

template <typename T>
class CHandleTable {
public:
    int32_t Add(std::shared_ptr<T> object) {
        std::lock_guard lock(m_mutex);
        do {
            m_next = m_next >= INT32_MAX || m_next < 1 ? 1 : m_next + 1;
        } while (m_objects.count(m_next) != 0);
        m_objects.emplace(m_next, std::move(object));
        return m_next;
    }

    std::shared_ptr<T> Find(int32_t handle) const {
        std::lock_guard lock(m_mutex);
        auto it = m_objects.find(handle);
        return it == m_objects.end() ? nullptr : it->second;
    }

    // Drops the handle; the object lives on while a caller still uses it.
    std::shared_ptr<T> Remove(int32_t handle) {
        std::lock_guard lock(m_mutex);
        auto it = m_objects.find(handle);
        if (it == m_objects.end()) {
            return nullptr;
        }
        auto object = std::move(it->second);
        m_objects.erase(it);
        return object;
    }

    std::vector<std::shared_ptr<T>> RemoveAll() {
        std::lock_guard lock(m_mutex);
        std::vector<std::shared_ptr<T>> all;
        for (auto& [handle, object] : m_objects) {
            all.push_back(std::move(object));
        }
        m_objects.clear();
        return all;
    }

private:
    mutable std::mutex m_mutex;
    std::unordered_map<int32_t, std::shared_ptr<T>> m_objects;
    int32_t m_next = 0;
};

}  // namespace lt::sdk
