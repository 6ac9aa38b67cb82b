// A fixed-size array that owns one heap block and checks every access, reporting misuse by throwing
// one of its own exception classes.
#pragma once

#include <cstdint>

namespace newstd {

template <typename T> class array {
  public:
    // Empty classes without virtual functions, thrown by value; a handler for ArrayErr takes them all.
    class ArrayErr {};
    class NoArray : public ArrayErr {};     // an element or the length of an array without storage
    class OutOfBounds : public ArrayErr {}; // an index not below the length
    class AllocFailed : public ArrayErr {}; // the element block could not be had

    // An array without storage.
    array() noexcept = default;
    explicit array(int32_t count) { allocate(count); }
    ~array() { delete[] elements; }

    array(const array&) = delete;
    array& operator=(const array&) = delete;

    // Replaces the block by a new one of `count` default-constructed elements; the old elements are
    // gone first. A negative count gives no block.
    void allocate(int32_t count) {
        length = count;
        delete[] elements;
        elements = nullptr;
        if (count < 0) throw AllocFailed();
        // The array form of new honours T's alignment (16 bytes for the spark records) and throws the
        // runtime's out-of-memory error rather than return null.
        elements = new T[static_cast<uint32_t>(count)];
        if (!elements) throw AllocFailed();
    }

    // A negative index, taken as unsigned, is out of bounds too.
    T& operator[](int32_t index) {
        if (!elements) throw NoArray();
        if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(length)) throw OutOfBounds();
        return elements[index];
    }

    int32_t size() const {
        if (!elements) throw NoArray();
        return length;
    }

  private:
    T* elements = nullptr;
    int32_t length = 0;
};

} // namespace newstd
