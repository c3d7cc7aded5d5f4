/* A program of the debug-information tests for the MCS-51: bit variables,
 * special function registers and their bits, variables in each memory
 * space, register variables, a structure and an array. */
#include <8051.h>

__bit ready;
__bit done;
__data unsigned char counter;
__idata unsigned char deep[4];
__xdata unsigned int far_words[3];
__code const unsigned char lookup[4] = {3, 1, 4, 1};
struct sample {
    unsigned char id;
    int level;
    long stamp;
};
__xdata struct sample samples[2];

unsigned char pick(unsigned char k)
{
    unsigned char v = lookup[k & 3];
    if (v > 2) {
        ready = 1;
    }
    return v;
}

void main(void)
{
    unsigned char j;
    for (j = 0; j < 4; j++) {
        deep[j] = pick(j);
        far_words[j % 3] += deep[j];
    }
    samples[1].level = far_words[0];
    samples[1].stamp = 70000;
    done = ready;
    P1_1 = done;
    counter = P1;
    while (1) {
        counter++;
    }
}
