// Compiles a kernel file once per instruction set, into the namespaces generic, avx2 and avx512
// that the including file's dispatch chooses from at run time. Define before including:
//   KX_KERNELS         the kernel file, as a quoted include path
//   KX_KERNELS_FMA     1 where the kernels may fuse multiply-adds; 0 where they must keep the
//                      bits of their scalar expressions
//   KX_KERNELS_AVX512  1 to build a sixteen-lane form as well
// The three are undefined at the end, so a file may include this more than once.

namespace generic
{
#define KX_AVX2 0
#define KX_AVX512 0
#include KX_KERNELS
#undef KX_AVX2
#undef KX_AVX512
} // namespace generic

#if KX_X86
 #pragma GCC push_options
 #if KX_KERNELS_FMA
  #pragma GCC target("avx2,fma")
 #else
  #pragma GCC target("avx2")
 #endif
namespace avx2
{
 #define KX_AVX2 1
 #define KX_AVX512 0
 #include KX_KERNELS
 #undef KX_AVX2
 #undef KX_AVX512
} // namespace avx2
 #pragma GCC pop_options

 #if KX_KERNELS_AVX512
  #pragma GCC push_options
  #if KX_KERNELS_FMA
   #pragma GCC target("avx512f,avx512dq,avx512bw,avx512vl,avx2,fma")
  #else
   #pragma GCC target("avx512f,avx512dq,avx512bw,avx512vl,avx2")
  #endif
namespace avx512
{
  #define KX_AVX2 1
  #define KX_AVX512 1
  #include KX_KERNELS
  #undef KX_AVX2
  #undef KX_AVX512
} // namespace avx512
  #pragma GCC pop_options
 #endif
#else
namespace avx2 = generic;
 #if KX_KERNELS_AVX512
namespace avx512 = generic;
 #endif
#endif

#undef KX_KERNELS
#undef KX_KERNELS_FMA
#undef KX_KERNELS_AVX512
