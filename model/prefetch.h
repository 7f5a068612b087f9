#pragma once

// Starts loading the cache line that holds `address`.
//
// An asm statement rather than __builtin_prefetch: GCC takes a function that does nothing but
// prefetch for one without effects and may drop it whole. GCC 12 compiled the templates that
// load a node's starts ahead of its search to an empty function, while the same loop outside a
// template stayed.
inline void prefetchLine(const void *address)
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    asm volatile("prefetcht0 %0" : : "m"(*static_cast<const char *>(address)));
#else
    __builtin_prefetch(address);
#endif
}
