; A long counting loop: 4 instructions per inner pass, three nested counters.
#ifndef OUTER
#define OUTER 8
#endif
.global main
main:
    ldi r21, OUTER
middle:
    ldi r20, 250
outer:
    ldi r24, 0xFF
    ldi r25, 0xFF
inner:
    inc r16
    add r17, r16
    sbiw r24, 1
    brne inner
    dec r20
    brne outer
    dec r21
    brne middle
    cli
    sleep
