/*
 * Points a processor-time and a wall-clock timer at one handler, which exits with code 3. Timers
 * and s_what belong to the process, so guards must not overlap: the end of one stops both timers.
 */
#include "support/time_limit.h"

#include <signal.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

char s_what[256];

void on_alarm(int)
{
    // write and _exit may be called in a signal handler; stdio may not.
    static const char kHead[] = "\ntime limit passed while ";
    (void)!write(2, kHead, sizeof(kHead) - 1);
    (void)!write(2, s_what, strlen(s_what));
    (void)!write(2, "\n", 1);
    _exit(3);
}

}  // namespace

VekTestTimeLimit::VekTestTimeLimit(unsigned seconds, const char* what)
{
    strncpy(s_what, what ? what : "", sizeof(s_what) - 1);
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = on_alarm;
    sigaction(SIGALRM, &action, nullptr);
    sigaction(SIGPROF, &action, nullptr);
    struct itimerval cpu;
    memset(&cpu, 0, sizeof(cpu));
    cpu.it_value.tv_sec = seconds;
    setitimer(ITIMER_PROF, &cpu, nullptr);
    // 5 seconds give 60 here, 20 give 120.
    alarm(seconds * 6 > 60 ? seconds * 6 : 60);
}

VekTestTimeLimit::~VekTestTimeLimit()
{
    struct itimerval off;
    memset(&off, 0, sizeof(off));
    setitimer(ITIMER_PROF, &off, nullptr);
    alarm(0);
}
