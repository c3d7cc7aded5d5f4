/* The 8051 demo system's program (config/8051.ini): an echo on the serial
   line at 9600 baud (11.0592 MHz crystal, timer 1 in mode 2). It greets,
   then answers every byte it receives, letters in upper case, and shows how
   many bytes it has answered (the last decimal digit) on the seven-segment
   digit at P1. Built by sdcc into resource/demo/echo51.bin. */
#include <8051.h>

static __code const unsigned char digits[10] = {
    0x5f, 0x0a, 0x76, 0x7a, 0x2b, 0x79, 0x7d, 0x1a, 0x7f, 0x7b,
};

static void send(unsigned char c)
{
    while (!TI)
        ;
    TI = 0;
    SBUF = c;
}

static void sendText(const char *s)
{
    while (*s)
        send(*s++);
}

void main(void)
{
    unsigned char count = 0;
    unsigned char c;

    SCON = 0x50; /* mode 1, receiver on */
    TMOD = 0x20; /* timer 1, mode 2 */
    TH1 = 0xFD;  /* 9600 baud */
    TL1 = 0xFD;
    TR1 = 1;
    TI = 1;
    P1 = digits[0];
    sendText("nuvok 8051 echo\r\n");
    for (;;) {
        while (!RI)
            ;
        c = SBUF;
        RI = 0;
        if (c >= 'a' && c <= 'z')
            c -= 'a' - 'A';
        send(c);
        count = count == 9 ? 0 : count + 1;
        P1 = digits[count];
    }
}
