// The checked array's errors, its block handling, and what a failed spark-system construction
// gives back.
#include "demo/newstd/array.h"
#include "demo/sparks.h"
#include "fakes/fakes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <new>

// Counts the array allocations made while `counting` is set (the spark blocks) and can make one
// of them fail.
namespace {
bool counting = false;
int arrayNews = 0;
int arrayDeletes = 0;
int failArrayNew = 0; // 1-based index of the counted allocation that fails, 0 for none

void startCounting(int failing = 0) {
    arrayNews = arrayDeletes = 0;
    failArrayNew = failing;
    counting = true;
}
} // namespace

// The array forms pass on to the single-object forms, as the runtime's own do; the compiler cannot
// see that the pair matches.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new[](std::size_t size) {
    if (counting && ++arrayNews == failArrayNew) throw std::bad_alloc();
    return ::operator new(size);
}
void operator delete[](void* block) noexcept {
    if (counting && block) ++arrayDeletes;
    ::operator delete(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    operator delete[](block);
}
// Where the default new alignment is below 16 bytes (8 on 32-bit MIPS), the 16-byte-aligned spark
// records are allocated through the aligned forms: they count the same.
void* operator new[](std::size_t size, std::align_val_t alignment) {
    if (counting && ++arrayNews == failArrayNew) throw std::bad_alloc();
    return ::operator new(size, alignment);
}
void operator delete[](void* block, std::align_val_t alignment) noexcept {
    if (counting && block) ++arrayDeletes;
    ::operator delete(block, alignment);
}
void operator delete[](void* block, std::size_t, std::align_val_t alignment) noexcept {
    operator delete[](block, alignment);
}

namespace {

using Ints = newstd::array<int>;

enum class Thrown { Nothing, NoArray, OutOfBounds, AllocFailed };

template <typename F> Thrown thrownBy(F&& f) {
    try {
        f();
    } catch (const Ints::NoArray&) {
        return Thrown::NoArray;
    } catch (const Ints::OutOfBounds&) {
        return Thrown::OutOfBounds;
    } catch (const Ints::AllocFailed&) {
        return Thrown::AllocFailed;
    }
    return Thrown::Nothing;
}

TEST(NewstdArray, ChecksEveryAccessInOrder) {
    Ints empty;
    Ints none(0);
    Ints three(3);
    struct Case {
        const char* what;
        Ints* array;
        int32_t index;
        Thrown thrown;
    };
    for (const Case& c : {Case{"no storage, index 0", &empty, 0, Thrown::NoArray},
                          Case{"no storage, negative index", &empty, -1, Thrown::NoArray},
                          Case{"length 0, index 0", &none, 0, Thrown::OutOfBounds},
                          Case{"index length", &three, 3, Thrown::OutOfBounds},
                          Case{"negative index", &three, -1, Thrown::OutOfBounds},
                          Case{"most negative index", &three, INT32_MIN, Thrown::OutOfBounds},
                          Case{"last element", &three, 2, Thrown::Nothing}})
        EXPECT_EQ(thrownBy([&] { (*c.array)[c.index] = 1; }), c.thrown) << c.what;
    EXPECT_EQ(thrownBy([&] { (void)empty.size(); }), Thrown::NoArray);
    EXPECT_EQ(none.size(), 0);
    EXPECT_EQ(three.size(), 3);
}

TEST(NewstdArray, EveryErrorIsAnArrayErr) {
    static_assert(std::is_base_of_v<Ints::ArrayErr, Ints::NoArray>);
    static_assert(std::is_base_of_v<Ints::ArrayErr, Ints::OutOfBounds>);
    static_assert(std::is_base_of_v<Ints::ArrayErr, Ints::AllocFailed>);
    static_assert(std::is_empty_v<Ints::OutOfBounds> && !std::is_polymorphic_v<Ints::ArrayErr>);
    Ints empty;
    EXPECT_THROW((void)empty.size(), Ints::ArrayErr);
}

TEST(NewstdArray, NegativeCountLeavesNoStorage) {
    Ints a(2);
    EXPECT_EQ(thrownBy([&] { a.allocate(-1); }), Thrown::AllocFailed);
    EXPECT_EQ(thrownBy([&] { (void)a.size(); }), Thrown::NoArray);
}

TEST(NewstdArray, SecondAllocationReplacesTheBlock) {
    startCounting();
    newstd::array<spark> sparks(4);
    sparks[3].x = 7.0f;
    sparks.allocate(10);
    counting = false;
    EXPECT_EQ(arrayNews, 2);
    EXPECT_EQ(arrayDeletes, 1); // the old block went before the new one came
    EXPECT_EQ(sparks.size(), 10);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(&sparks[0]) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sparks[1].position) % 16, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(sparks[9].delta) % 16, 0u);
}

TEST(SparkSystemLifetime, FailedSecondArrayReleasesTheFirst) {
    fake::reset();
    startCounting(2);
    EXPECT_THROW(new SparkSystem(2000, 0, 0, 0, 1, 1, 1), std::bad_alloc);
    counting = false;
    EXPECT_EQ(arrayNews, 2);
    EXPECT_EQ(arrayDeletes, 1);
    // No random numbers were drawn: the scatter never ran.
    EXPECT_EQ(randomState, 1u);
}

TEST(SparkSystemLifetime, DestructionReleasesBothArrays) {
    fake::reset();
    startCounting();
    delete new SparkSystem(16, 0, 0, 0, 1, 1, 1);
    counting = false;
    EXPECT_EQ(arrayNews, 2);
    EXPECT_EQ(arrayDeletes, 2);
}

} // namespace
