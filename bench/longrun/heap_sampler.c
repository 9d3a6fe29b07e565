/* Preloaded into a program under a long run to find what its heap holds
 * more of as time goes on. It samples allocations by bytes: about one
 * allocation in every QJ_HEAP_SAMPLE_BYTES allocated bytes is kept with its
 * call stack until it is freed. Every QJ_HEAP_SAMPLE_SECONDS (60) it writes
 * the live sampled bytes per call stack to
 *   <QJ_HEAP_PROBE_DIR>/sample-<pid>-<seconds since start>.txt
 * (lines "<estimated bytes> <sampled allocations> <address> ...", the
 * largest first), their sum (the program's live heap, estimated) to
 * <dir>/live-<pid> and the program's maps to <dir>/maps-<pid>;
 * bench/longrun/heap_sample_diff.py compares two of them and names the
 * functions. Its own tables are mapped memory, outside the heap it
 * measures. Sampling costs a call stack per sampled allocation only; every
 * free costs a look-up in a table of the sampled ones. */
#define _GNU_SOURCE
#include <errno.h>
#include <execinfo.h>
#include <pthread.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

extern void* __libc_malloc(size_t);
extern void __libc_free(void*);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);

enum { kSlots = 1 << 22, kStacks = 1 << 16, kDepth = 24 };

typedef struct {
  uintptr_t frames[kDepth];
  int depth;
  uint64_t hash;
} Stack;

static _Atomic(uintptr_t)* g_keys;  /* 0 empty, 1 deleted, else the pointer */
static uint64_t* g_weight;          /* estimated bytes of each sampled allocation */
static uint32_t* g_stackOf;
static Stack* g_stacks;
static uint64_t* g_sums;  /* per stack, used by the writer only */
static uint32_t* g_counts;
static int g_stackCount;
static pthread_mutex_t g_lock = PTHREAD_MUTEX_INITIALIZER;
static long g_every;  /* sample bytes; 0 off */
static int g_seconds = 60;
static char g_dir[4000];
static __thread long tl_left;
static __thread int tl_inside;
static __thread uint32_t tl_rand = 2463534242u;

static uint64_t Mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  return x;
}

static void* Map(size_t bytes) {
  void* p = mmap(NULL, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  return p == MAP_FAILED ? NULL : p;
}

/* The next gap between samples: the mean, spread so that a program that
 * allocates in a fixed rhythm is not seen always at the same call. */
static long NextGap(void) {
  tl_rand ^= tl_rand << 13;
  tl_rand ^= tl_rand >> 17;
  tl_rand ^= tl_rand << 5;
  return g_every / 2 + (long)(tl_rand % (uint32_t)g_every);
}

static uint32_t StackIndex(void) {
  Stack s;
  void* frames[kDepth + 3];
  const int n = backtrace(frames, kDepth + 3);
  s.depth = n > 3 ? n - 3 : 0; /* without this file's own frames */
  s.hash = 1469598103934665603ULL;
  for (int i = 0; i < s.depth; ++i) {
    s.frames[i] = (uintptr_t)frames[i + 3];
    s.hash = Mix(s.hash ^ s.frames[i]);
  }
  for (int i = 0; i < g_stackCount; ++i) /* caller holds g_lock */
    if (g_stacks[i].hash == s.hash && g_stacks[i].depth == s.depth) return (uint32_t)i;
  if (g_stackCount == kStacks) return kStacks - 1; /* the last one takes the rest */
  g_stacks[g_stackCount] = s;
  return (uint32_t)g_stackCount++;
}

static void Remember(void* p, size_t size) {
  if (!p || !g_keys || tl_inside) return;
  tl_left -= (long)size;
  if (tl_left > 0) return;
  tl_left = NextGap();
  tl_inside = 1;
  pthread_mutex_lock(&g_lock);
  const uint32_t stack = StackIndex();
  uint64_t h = Mix((uintptr_t)p) & (kSlots - 1);
  for (int probe = 0; probe < kSlots; ++probe, h = (h + 1) & (kSlots - 1)) {
    const uintptr_t k = atomic_load_explicit(&g_keys[h], memory_order_relaxed);
    if (k == 0 || k == 1) {
      g_weight[h] = size > (size_t)g_every ? size : (uint64_t)g_every;
      g_stackOf[h] = stack;
      atomic_store_explicit(&g_keys[h], (uintptr_t)p, memory_order_release);
      break;
    }
  }
  pthread_mutex_unlock(&g_lock);
  tl_inside = 0;
}

static void Forget(void* p) {
  if (!p || !g_keys) return;
  uint64_t h = Mix((uintptr_t)p) & (kSlots - 1);
  for (int probe = 0; probe < kSlots; ++probe, h = (h + 1) & (kSlots - 1)) {
    const uintptr_t k = atomic_load_explicit(&g_keys[h], memory_order_acquire);
    if (k == 0) return;
    if (k == (uintptr_t)p) {
      uintptr_t expect = k;
      atomic_compare_exchange_strong(&g_keys[h], &expect, 1);
      return;
    }
  }
}

void* malloc(size_t n) {
  void* p = __libc_malloc(n);
  Remember(p, n);
  return p;
}

void free(void* p) {
  Forget(p);
  __libc_free(p);
}

void* calloc(size_t a, size_t b) {
  void* p = __libc_calloc(a, b);
  Remember(p, a * b);
  return p;
}

void* realloc(void* old, size_t n) {
  Forget(old); /* a failed realloc keeps the old block, unsampled from now on */
  void* p = __libc_realloc(old, n);
  Remember(p, n);
  return p;
}

void* memalign(size_t align, size_t n) {
  void* p = __libc_memalign(align, n);
  Remember(p, n);
  return p;
}

void* aligned_alloc(size_t align, size_t n) { return memalign(align, n); }

int posix_memalign(void** out, size_t align, size_t n) {
  if (align < sizeof(void*) || (align & (align - 1))) return EINVAL;
  void* p = __libc_memalign(align, n);
  if (!p) return ENOMEM;
  Remember(p, n);
  *out = p;
  return 0;
}

void* valloc(size_t n) { return memalign((size_t)sysconf(_SC_PAGESIZE), n); }

static void CopyFile(const char* from, const char* to) {
  FILE* in = fopen(from, "r");
  FILE* out = in ? fopen(to, "w") : NULL;
  char buf[4096];
  size_t n;
  while (out && (n = fread(buf, 1, sizeof buf, in)) > 0) fwrite(buf, 1, n, out);
  if (out) fclose(out);
  if (in) fclose(in);
}

static int BySum(const void* a, const void* b) {
  const uint64_t x = g_sums[*(const uint32_t*)a], y = g_sums[*(const uint32_t*)b];
  return x < y ? 1 : x > y ? -1 : 0;
}

static void Write(long seconds) {
  memset(g_sums, 0, sizeof(uint64_t) * kStacks);
  memset(g_counts, 0, sizeof(uint32_t) * kStacks);
  for (size_t h = 0; h < kSlots; ++h) {
    const uintptr_t k = atomic_load_explicit(&g_keys[h], memory_order_acquire);
    if (k > 1) {
      g_sums[g_stackOf[h]] += g_weight[h];
      g_counts[g_stackOf[h]] += 1;
    }
  }
  pthread_mutex_lock(&g_lock);
  const int stacks = g_stackCount;
  pthread_mutex_unlock(&g_lock);
  static uint32_t order[kStacks];
  for (int i = 0; i < stacks; ++i) order[i] = (uint32_t)i;
  qsort(order, (size_t)stacks, sizeof order[0], BySum);
  char path[4200], temp[4300];
  snprintf(path, sizeof path, "%s/sample-%d-%06ld.txt", g_dir, (int)getpid(), seconds);
  snprintf(temp, sizeof temp, "%s.tmp", path);
  FILE* f = fopen(temp, "w");
  if (!f) return;
  uint64_t live = 0;
  for (int i = 0; i < stacks && g_sums[order[i]] > 0; ++i) {
    const Stack* s = &g_stacks[order[i]];
    live += g_sums[order[i]];
    fprintf(f, "%llu %u", (unsigned long long)g_sums[order[i]], g_counts[order[i]]);
    for (int d = 0; d < s->depth; ++d) fprintf(f, " %lx", (unsigned long)s->frames[d]);
    fputc('\n', f);
  }
  fclose(f);
  rename(temp, path);
  snprintf(path, sizeof path, "%s/live-%d", g_dir, (int)getpid());
  snprintf(temp, sizeof temp, "%s.tmp", path);
  f = fopen(temp, "w");
  if (f) {
    fprintf(f, "%llu\n", (unsigned long long)live);
    fclose(f);
    rename(temp, path);
  }
  snprintf(path, sizeof path, "%s/maps-%d", g_dir, (int)getpid());
  CopyFile("/proc/self/maps", path);
}

static void* Writer(void* unused) {
  (void)unused;
  tl_inside = 1; /* the writer's own allocations are not sampled */
  struct timespec t0, t;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  for (;;) {
    sleep((unsigned)g_seconds);
    clock_gettime(CLOCK_MONOTONIC, &t);
    Write((long)(t.tv_sec - t0.tv_sec));
  }
  return NULL;
}

__attribute__((constructor)) static void Start(void) {
  const char* dir = getenv("QJ_HEAP_PROBE_DIR");
  const char* every = getenv("QJ_HEAP_SAMPLE_BYTES");
  const char* seconds = getenv("QJ_HEAP_SAMPLE_SECONDS");
  if (!dir || !*dir || !every || atol(every) <= 0) return;
  if (seconds && atoi(seconds) > 0) g_seconds = atoi(seconds);
  snprintf(g_dir, sizeof g_dir, "%s", dir);
  g_weight = Map(sizeof(uint64_t) * kSlots);
  g_stackOf = Map(sizeof(uint32_t) * kSlots);
  g_stacks = Map(sizeof(Stack) * kStacks);
  g_sums = Map(sizeof(uint64_t) * kStacks);
  g_counts = Map(sizeof(uint32_t) * kStacks);
  _Atomic(uintptr_t)* keys = Map(sizeof(uintptr_t) * kSlots);
  if (!g_weight || !g_stackOf || !g_stacks || !g_sums || !g_counts || !keys) return;
  tl_inside = 1;
  void* warm[4];
  backtrace(warm, 4); /* loads the unwinder, which allocates, before sampling starts */
  g_every = atol(every);
  g_keys = keys;
  pthread_t t;
  pthread_attr_t a;
  pthread_attr_init(&a);
  pthread_attr_setdetachstate(&a, PTHREAD_CREATE_DETACHED);
  pthread_create(&t, &a, Writer, NULL);
  pthread_attr_destroy(&a);
  tl_inside = 0;
}
