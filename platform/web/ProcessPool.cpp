/*
 * Each pool gets its own engine pool from the shared engine, loading the engine module on first
 * use.
 */
#include "platform/web/ProcessPool.h"

#include "platform/web/WebPrivate.h"

namespace web {

ProcessPool::ProcessPool() : impl_(std::make_unique<Impl>()) { impl_->pool = engine::shared().makePool(); }

ProcessPool::~ProcessPool() = default;

std::shared_ptr<ProcessPool> ProcessPool::create() { return std::shared_ptr<ProcessPool>(new ProcessPool()); }

}  // namespace web
