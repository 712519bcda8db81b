#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace foundation {

// The file behind a key-value store: one JSON object, written compact and atomically
// (mode 0600), locked across processes by "<path>.lock" for read-modify-write. Only a
// regular file of at most kMaxBytes holding an object nested at most kMaxDepth deep is
// read; anything else is set aside (and logged) and the store starts empty, except that a
// store may keep what lies within the depth bound of an object nested deeper (see Deep).
// A file, lock or folder that another user owns or others may write is refused: neither
// read nor written nor moved.
class StoreFile {
public:
    static constexpr std::size_t kMaxBytes = 8 * 1024 * 1024;
    static constexpr int kMaxDepth = 256;

    // A file holding an object nested deeper than kMaxDepth is set aside either way.
    // StartEmpty: the store starts empty. KeepWithinBound: the store keeps the object with
    // each container that opens past the bound read as null, and writes that in its place
    // at once (the original stays aside), so no entry within the bound is lost with it.
    enum class Deep { StartEmpty, KeepWithinBound };

    // `name` starts the log lines ("UserDefaults", "SecureStore").
    StoreFile(std::string path, std::string name, Deep deep = Deep::StartEmpty);
    ~StoreFile();
    StoreFile(const StoreFile&) = delete;
    StoreFile& operator=(const StoreFile&) = delete;

    // Holds the cross-process lock while it lives.
    class Lock {
    public:
        explicit Lock(int fd);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        int fd_;
    };
    [[nodiscard]] Lock lock();

    // Under the lock, when the store opens: removes what interrupted writes left.
    void removeLeftovers() const;
    // Under the lock: reads the file into `object` when it changed since this store last
    // read or wrote it (or was never read). True when `object` was replaced.
    bool reload(nlohmann::json& object);

    enum class WriteResult { Written, TooLarge, Failed };
    // Under the lock. Only a refusal for size is logged here.
    WriteResult write(const nlohmann::json& object);

    // The next reload reads the file whatever it holds.
    void forget() { seen_ = {}; }

    const std::string& path() const { return path_; }

private:
    // Why the file or its folder must not be used (another user's, or writable by others).
    std::string refusal() const;
    struct Stamp {
        bool known = false;
        bool exists = false;
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = 0;
        long long mtimeNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp current() const;
    nlohmann::json read();

    std::string path_;
    std::string name_;
    Deep deep_;
    int lockFd_ = -1;
    Stamp seen_;
};


}  // namespace foundation
