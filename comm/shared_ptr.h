// ozk::shared_ptr: a small single-threaded reference-counted pointer shared by
// both compilers for tree nodes, tokens and shared strings. A handle built with
// `shared_ptr(true)` never counts, so it can refer to objects owned elsewhere.
#pragma once

#include <cstddef>
#include <new>

// g++ 12 cannot see that a record another handle still counts is alive and
// reports a use after free once the destructors are inlined; the count makes
// that impossible.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic ignored "-Wuse-after-free"
#endif

namespace ozk {

template <typename T>
class shared_ptr {
 public:
  struct real {
    int count;
    bool inBlock;  // made by `make`: record and object share one allocation
    bool pooled;   // made by `make_in`: that allocation is not this record's to free
    T* pointer;
    void (*deleter)(T*);
  };

  shared_ptr() : rec(nullptr), unowned(false) {}
  explicit shared_ptr(bool unownedHandle) : rec(nullptr), unowned(unownedHandle) {}
  // A record is created even for a null object, so a handle may have a record
  // and still test as null through operator T*().
  explicit shared_ptr(T* object, void (*deleter)(T*) = nullptr)
      : rec(new real{1, false, false, object, deleter}), unowned(false) {}
  shared_ptr(const shared_ptr& other) : rec(other.rec), unowned(other.unowned) { up(rec); }

  // Makes a T from `args` with its record in the same allocation: one
  // allocation and one release instead of two, for objects made by the
  // thousand (tree nodes).
  template <typename... Args>
  static shared_ptr make(Args&&... args) {
    void* memory = ::operator new(sizeof(Block));
    Block* block = static_cast<Block*>(memory);
    T* object;
    try {
      object = ::new (static_cast<void*>(block->storage)) T(static_cast<Args&&>(args)...);
    } catch (...) {
      ::operator delete(memory);
      throw;
    }
    shared_ptr handle;
    handle.rec = ::new (static_cast<void*>(&block->record)) real{1, true, false, object, nullptr};
    return handle;
  }
  // The bytes and alignment of the memory `make_in` takes.
  static constexpr std::size_t block_bytes() { return sizeof(Block); }
  static constexpr std::size_t block_align() { return alignof(Block); }
  // Makes a T from `args` with its record in `memory` (block_bytes() bytes,
  // aligned to block_align()), which the caller owns: the last release
  // destroys the object but frees nothing. For objects made by the thousand
  // whose memory is handed out in larger blocks.
  template <typename... Args>
  static shared_ptr make_in(void* memory, Args&&... args) {
    Block* block = static_cast<Block*>(memory);
    T* object = ::new (static_cast<void*>(block->storage)) T(static_cast<Args&&>(args)...);
    shared_ptr handle;
    handle.rec = ::new (static_cast<void*>(&block->record)) real{1, true, true, object, nullptr};
    return handle;
  }
  // Takes over the other handle's count; the other handle is left empty. Being
  // noexcept lets vectors of records that hold handles move them on growth.
  shared_ptr(shared_ptr&& other) noexcept : rec(other.rec), unowned(other.unowned) {
    other.rec = nullptr;
  }
  ~shared_ptr() { down(rec); }

  // Up on the new record before down on the old one keeps self-assignment safe.
  shared_ptr& operator=(const shared_ptr& other) {
    real* old = rec;
    rec = other.rec;
    unowned = other.unowned || unowned;
    up(rec);
    down(old);
    return *this;
  }
  // Between two counting handles the count moves over; otherwise the same as
  // copying.
  shared_ptr& operator=(shared_ptr&& other) noexcept {
    if (unowned || other.unowned) return *this = static_cast<const shared_ptr&>(other);
    if (this != &other) {
      real* old = rec;
      rec = other.rec;
      other.rec = nullptr;
      down(old);
    }
    return *this;
  }

  // Makes this empty handle (as default-constructed) a copy of `other`, as
  // the copy constructor would: there is nothing to release first.
  void CopyIntoEmpty(const shared_ptr& other) {
    rec = other.rec;
    unowned = other.unowned;
    up(rec);
  }

  T* operator->() const { return rec->pointer; }
  T& operator*() const { return *rec->pointer; }
  operator T*() const { return rec ? rec->pointer : nullptr; }

  // Number of counting handles on the record (0 for an empty handle); for tests.
  int use_count() const { return rec ? rec->count : 0; }

 private:
  void up(real*& r) {
    if (!unowned && r) ++r->count;
  }
  void down(real*& r) {
    if (unowned || !r) return;
    real* record = r;
    r = nullptr;
    if (--record->count != 0) return;
    if (record->inBlock) {
      const bool pooled = record->pooled;
      record->pointer->~T();
      if (!pooled) ::operator delete(static_cast<void*>(record));  // the record starts its block
      return;
    }
    if (!record->deleter) {
      delete record->pointer;
    } else {
      record->deleter(record->pointer);
    }
    delete record;
  }

  // The allocation of `make`: the record first, then the object.
  struct Block {
    real record;
    alignas(T) unsigned char storage[sizeof(T)];
  };
  real* rec;
  bool unowned;
};

}  // namespace ozk
