/* A program of the debug-information tests for the MCS-51, compiled with
 * its locals on the stack: nested blocks, a static local, parameters. */
int result;

int mix(int a, int b) __reentrant
{
    int t = a + b;
    {
        int u = t * 2;
        t = u - a;
    }
    {
        char w = (char)b;
        t += w;
    }
    return t;
}

void main(void)
{
    static unsigned char runs;
    int x = 3;
    runs++;
    result = mix(x, 4);
    while (1) {
        runs++;
    }
}
