/* SPDX-License-Identifier: MIT */
/*
 * Preloaded, starts a program's main with no argument at all: argc 0 and
 * argv[0] null, as execve(path, {NULL}, envp) gives a program on a Linux
 * kernel before 5.18 (later ones hand it an empty argv[0] instead), so
 * that a row can show what a tool does then on any kernel.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stddef.h>

typedef int (*Main)(int, char **, char **);
typedef int (*StartMain)(Main, int, char **, void (*)(void), void (*)(void), void (*)(void), void *);

int __libc_start_main(Main main, int argc, char **argv, void (*init)(void), void (*fini)(void), void (*rtld_fini)(void), void *stack_end)
{
	StartMain start = (StartMain)dlsym(RTLD_NEXT, "__libc_start_main");
	/* argv + argc is the null that ends the arguments; the environment
	   follows it, where the C library looks for it, as before. */
	return start(main, 0, argv + argc, init, fini, rtld_fini, stack_end);
}
