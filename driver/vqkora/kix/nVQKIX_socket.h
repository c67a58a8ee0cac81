// Kernel abstraction layer: kernel socket messages to user-space listeners.
#pragma once
#include <stdint.h>

extern "C" {
// Null when no buffer is available.
void* nVQKIX250_createKernelSocketBuffer(uint32_t size);
// Consumes the buffer on success (result 0); on failure the caller still
// owns it.
int32_t nVQKIX250_kernelSocketSend(void* buffer, uint32_t port, uint32_t type,
                                   const void* message, uint32_t size);
void nVQKIX250_releaseKernelSocketBuffer(void* buffer);
}
