#pragma once

// Drives awaitables to completion from a test body on a small runtime.

#include <korvel_common/runtime.hpp>

#include <gtest/gtest.h>

namespace korvel_testing {

class RuntimeTest : public ::testing::Test {
protected:
    RuntimeTest() : runtime(korvel_common::RuntimeOptions{.worker_threads = 4, .max_blocking_threads = 16}) {}

    template<typename T>
    T run(korvel_common::Task<T> task)
    {
        return runtime.block_on(std::move(task));
    }

    korvel_common::Runtime runtime;
};

} // namespace korvel_testing
