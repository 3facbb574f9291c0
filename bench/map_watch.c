/* map_watch.c -- prints the moment each top-level window of a given title is
 * mapped, for bench_setup.sh: one line of seconds since the epoch per window,
 * after a first line "ready" once it listens. It waits on the X server's
 * events instead of polling, so it costs the programs it times nothing.
 *
 *   map_watch TITLE
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

/* A window may be gone before its name is read: ignore such errors. */
static int Ignore(Display *display, XErrorEvent *event) {
    (void)display;
    (void)event;
    return 0;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: map_watch TITLE\n");
        return 2;
    }
    Display *display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "map_watch: cannot open the display\n");
        return 1;
    }
    XSetErrorHandler(Ignore);
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    XSync(display, False);
    printf("ready\n");
    fflush(stdout);
    for (;;) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type != MapNotify) continue;
        struct timespec now;
        clock_gettime(CLOCK_REALTIME, &now);
        char *name = NULL;
        if (XFetchName(display, event.xmap.window, &name) && name) {
            if (strcmp(name, argv[1]) == 0) {
                printf("%lld.%09ld\n", (long long)now.tv_sec, now.tv_nsec);
                fflush(stdout);
            }
            XFree(name);
        }
    }
}
