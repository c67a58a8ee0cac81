// The kernel layer's lock-order checker (internal to host/).
//
// Every spin lock and kernel mutex belongs to a class: the call chain that
// created it, eight return addresses deep above the kernel call. Locks made
// by the same driver code for many objects share a class; the depth reaches
// past the driver's lock wrappers (lock object, create helper) to the
// owner's constructor, so two owners' locks are never merged into one class
// (a merge could report a cycle that no two real locks form). The same
// owner built along two call paths gives two classes: that only narrows what
// is seen, it never reports a false order.
//
// For every thread the checker keeps the locks it holds, in order. Taking a
// lock of class B while holding one of class A records A -> B; an edge that
// closes a cycle is reported as a kernel-rule violation with both chains
// (where the new order was taken and where each step of the old path was
// first taken). Two locks of one class nested add no edge: the class cannot
// tell the instances apart. A spin lock taken in a service routine
// (interrupt level) and, anywhere, through the DPC flavour at a lower level
// with no interrupt-flavour lock held (interrupts enabled) is reported
// too: the routine can interrupt the holder on its own processor and spin
// for ever. So is the indirect form: a lock taken in a service routine
// whose holder takes, directly or through other locks, a lock that is also
// taken with interrupts enabled (a routine interrupts that lock's holder
// and spins on the first while the first's holder spins on the second);
// each such pair of classes is reported once with the chain between them.
//
// The graph lives for the whole process and is never reset between tests:
// an order seen in one test and its inverse in a later test of the same
// program is a real inversion of the driver's code, and is reported in the
// later test.
#pragma once
#include <cstdint>

namespace host {
namespace detail {

struct LockClass;

enum class LockFlavour : uint8_t { kSpinInterrupt, kSpinDpc, kMutex };

// The class of a lock being created by the caller's caller (a kernel-layer
// create call): never null.
LockClass* lockClassOfCreation();

// The calling thread takes (before it may block on it) / gives back a lock.
void noteLockAcquire(LockClass* cls, const void* lock, LockFlavour flavour);
void noteLockRelease(const void* lock);

}  // namespace detail
}  // namespace host
