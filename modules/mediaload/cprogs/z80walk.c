/* A program of the debug-information tests for the Z80: globals of several
 * types, a structure, arrays, a linked list through a self-referential
 * structure, nested blocks whose variables hide outer ones, and a loop
 * whose locals (on the stack frame) change from line to line. */
struct node {
    struct node *next;
    int value;
    unsigned char tag;
};

struct node nodes[3];
struct node *head;
int table[4];
long total;
unsigned char bytes[5] = {1, 2, 3, 4, 5};
volatile unsigned int ticks;

static int scale(int v, int by)
{
    int r = v * by;
    if (r > 100) {
        int r = 100;
        return r;
    }
    return r;
}

int walk(struct node *n)
{
    int sum = 0;
    while (n) {
        sum += n->value;
        n = n->next;
    }
    return sum;
}

void main(void)
{
    /* On the stack frame, where the debugger reads them at every stop. */
    volatile unsigned char i;
    volatile int step = 0;
    for (i = 0; i < 3; i++) {
        nodes[i].value = scale(i + 1, 10);
        nodes[i].tag = bytes[i];
        nodes[i].next = i < 2 ? &nodes[i + 1] : 0;
    }
    head = &nodes[0];
    table[2] = walk(head);
    for (;;) {
        step = step + 1;
        ticks = ticks + step;
        total = total + ticks;
    }
}
