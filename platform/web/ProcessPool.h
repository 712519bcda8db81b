#pragma once

#include <memory>

namespace web {

// One web-content process pool with its own website data (cookies, storage, cache).
// Page classes keep one each, created once per process on first use. The data lives in
// memory only: session cookies never land on disk in the clear.
class ProcessPool {
public:
    static std::shared_ptr<ProcessPool> create();
    ~ProcessPool();
    ProcessPool(const ProcessPool&) = delete;
    ProcessPool& operator=(const ProcessPool&) = delete;

    struct Impl;
    Impl& impl() { return *impl_; }

private:
    ProcessPool();
    std::unique_ptr<Impl> impl_;
};

}  // namespace web
