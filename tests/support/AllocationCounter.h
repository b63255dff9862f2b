#pragma once

// Counts the heap allocations this thread makes while an instance is alive:
//
//     AllocationCounter allocations;
//     stage.process (...);
//     EXPECT_EQ (allocations.count(), 0);
//
// In ordinary builds it wraps the C allocator itself, so it sees operator new
// as well as the framework's malloc-based buffers. Sanitizer builds own the C
// allocator; there it replaces operator new only.
class AllocationCounter
{
public:
    AllocationCounter() noexcept;
    ~AllocationCounter();

    long count() const noexcept;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

private:
    long startCount;
    bool wasCounting;
};
