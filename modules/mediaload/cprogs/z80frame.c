/* A program of the debug-information tests for the Z80: locals on the
 * stack frame (arrays and structures that do not fit in registers), a
 * file-static variable, a static local and a two-dimensional array. */
struct pair {
    int first;
    char second;
    int third;
};

static char message[6] = "hello";
int grid[2][3];
struct pair last;

int fill(char n)
{
    struct pair local;
    char buffer[8];
    static int calls;
    calls++;
    buffer[n] = message[n];
    local.first = n;
    local.second = buffer[n];
    local.third = calls;
    last = local;
    return local.first + local.third;
}

void main(void)
{
    int r;
    char k;
    for (k = 0; k < 5; k++) {
        r = fill(k);
        grid[k & 1][k % 3] = r;
    }
    while (1) {
    }
}
