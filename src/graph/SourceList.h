/*
 * Implements a small-buffer vector of Property pointers: up to two items live in held_, and the
 * third push_back moves everything to a heap array whose capacity doubles on each growth. data_
 * points either at held_ or at that heap array. Release is the one place that frees a heap array
 * and points data_ back at held_. Copies append item by item. Moves take over another list's heap
 * array but copy its inline items, because pointing at another object's held_ would dangle once
 * that object goes away.
 */
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>

struct Property;

// The sources of a property: a vector of pointers whose first two are held in the list itself.
// An input has one source and an arithmetic operator's output two, so a pull reads them from the
// property's own cache line instead of a separate allocation.
class SourceList {
public:
    using value_type = Property*;
    using iterator = Property**;
    using const_iterator = Property* const*;

    SourceList() = default;
    SourceList(std::initializer_list<Property*> items) {
        for (Property* p : items) push_back(p);
    }
    SourceList(const SourceList& other) { Append(other); }
    SourceList(SourceList&& other) noexcept { Take(other); }
    SourceList& operator=(const SourceList& other) {
        if (this != &other) {
            // clear keeps the capacity, so assigning into a list that has grown reuses its heap
            // array.
            clear();
            Append(other);
        }
        return *this;
    }
    SourceList& operator=(SourceList&& other) noexcept {
        if (this != &other) {
            // This list's own heap array is freed before it adopts the other list's storage.
            Release();
            Take(other);
        }
        return *this;
    }
    ~SourceList() { Release(); }

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    Property*& operator[](size_t i) { return data_[i]; }
    Property* const& operator[](size_t i) const { return data_[i]; }
    Property*& front() { return data_[0]; }
    Property* const& front() const { return data_[0]; }
    Property*& back() { return data_[size_ - 1]; }
    Property* const& back() const { return data_[size_ - 1]; }
    iterator begin() { return data_; }
    iterator end() { return data_ + size_; }
    const_iterator begin() const { return data_; }
    const_iterator end() const { return data_ + size_; }
    Property** data() { return data_; }
    Property* const* data() const { return data_; }

    void push_back(Property* p) {
        // Capacity starts at kHeld, never 0, so doubling always grows it: 2, 4, 8 and so on.
        if (size_ == capacity_) Grow(capacity_ * 2);
        data_[size_++] = p;
    }
    iterator erase(const_iterator first, const_iterator last) {
        // memmove handles the overlap and keeps the order of the remaining items. For example,
        // erasing [1, 3) from 5 items moves items 3 and 4 down to positions 1 and 2, leaving a
        // size of 3.
        const size_t from = size_t(first - data_), count = size_t(last - first);
        std::memmove(data_ + from, data_ + from + count, (size_ - from - count) * sizeof(Property*));
        size_ -= uint32_t(count);
        return data_ + from;
    }
    iterator erase(const_iterator at) { return erase(at, at + 1); }
    // Nothing is freed here; a heap array stays until Release runs.
    void clear() { size_ = 0; }

private:
    static constexpr uint32_t kHeld = 2;

    void Grow(uint32_t capacity) {
        auto** grown = new Property*[capacity];
        // The items are copied before Release, because Release deletes the old heap array. When
        // the old storage is held_, Release frees nothing.
        std::memcpy(grown, data_, size_ * sizeof(Property*));
        Release();
        data_ = grown;
        capacity_ = capacity;
    }
    void Append(const SourceList& other) {
        for (Property* p : other) push_back(p);
    }
    // Takes other's items and leaves it empty.
    void Take(SourceList& other) {
        // Inline items are copied by value. The moved-from list keeps its own held_ and ends with
        // size 0.
        if (other.data_ == other.held_) {
            std::memcpy(held_, other.held_, sizeof held_);
            data_ = held_;
            capacity_ = kHeld;
        } else {
            data_ = other.data_;
            capacity_ = other.capacity_;
            // The moved-from list is pointed back at its own held_ so that its destructor does not
            // delete the array this list now owns.
            other.data_ = other.held_;
            other.capacity_ = kHeld;
        }
        size_ = other.size_;
        other.size_ = 0;
    }
    void Release() {
        if (data_ != held_) delete[] data_;
        data_ = held_;
        capacity_ = kHeld;
    }

    Property** data_ = held_;
    uint32_t size_ = 0, capacity_ = kHeld;
    Property* held_[kHeld] = {};
};
