/* Preloaded into a program under a long run: every few seconds it writes the
 * bytes the program holds in the heap (mallinfo2: in use in the arenas plus
 * mmapped blocks) and the free bytes the allocator keeps in its arenas, two
 * numbers on one line, to <QJ_HEAP_PROBE_DIR>/heap-<pid>, replaced whole. It takes itself out of LD_PRELOAD so that the programs it starts
 * run without it. */
#define _GNU_SOURCE
#include <malloc.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

static char g_path[4096];
static char g_temp[4200];

static void* Probe(void* unused) {
  (void)unused;
  for (;;) {
    struct mallinfo2 m = mallinfo2();
    FILE* f = fopen(g_temp, "w");
    if (f) {
      fprintf(f, "%zu %zu\n", m.uordblks + m.hblkhd, m.fordblks);
      fclose(f);
      rename(g_temp, g_path);
    }
    sleep(5);
  }
  return NULL;
}

__attribute__((constructor)) static void Start(void) {
  const char* dir = getenv("QJ_HEAP_PROBE_DIR");
  unsetenv("LD_PRELOAD");
  if (!dir || !*dir) return;
  snprintf(g_path, sizeof g_path, "%s/heap-%d", dir, (int)getpid());
  snprintf(g_temp, sizeof g_temp, "%s.tmp", g_path);
  pthread_t t;
  pthread_attr_t a;
  pthread_attr_init(&a);
  pthread_attr_setdetachstate(&a, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&a, 64 * 1024);
  pthread_create(&t, &a, Probe, NULL);
  pthread_attr_destroy(&a);
}
