#include "testing/failing_allocations.h"

#include <cstdlib>
#include <new>

namespace cvn::testing {
namespace {

thread_local bool failing = false;

void* allocate(std::size_t size) {
  if (failing) return nullptr;
  return std::malloc(size == 0 ? 1 : size);
}

void* allocateOrThrow(std::size_t size) {
  void* memory = allocate(size);
  if (memory == nullptr) throw std::bad_alloc();
  return memory;
}

}  // namespace

void failAllocationsOnThisThread(bool fail) { failing = fail; }

}  // namespace cvn::testing

// The replacements. Every form is replaced, so that memory from malloc is always given back to
// free, also where a sanitizer's runtime would otherwise pair them with its own.
void* operator new(std::size_t size) { return cvn::testing::allocateOrThrow(size); }
void* operator new[](std::size_t size) { return cvn::testing::allocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return cvn::testing::allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return cvn::testing::allocate(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
