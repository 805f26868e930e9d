; pin_counter.asm - counts the changes of pin P1.0 with the port pin-change interrupt, the pin driven from
; outside by pin_counter.stim (a bouncing button). Pin P1.1 changes too, but its interrupt is not enabled.
; After EDGES changes the program reads port 1 and halts.
; Result: RAM 00h (edges) = 08h, RAM 01h (level) = FDh (P1.0 high again, P1.1 held low); halts at "done".

P1_DATA:   equ     01h
P1_IE:     equ     05h
GLOBAL_IE: equ     20h
WDT_CLR:   equ     26h
PORT:      equ     10h             ; GLOBAL_IE bit of the port pin-change interrupt
EDGES:     equ     8

        cpu     89601
        dseg
edges:  blkb    1
level:  blkb    1
        cseg

        jmp     start           ; 0000h reset
        jmp     start           ; 0002h USB bus reset (not enabled)
        jmp     start           ; 0004h tick (not enabled)
        jmp     start           ; 0006h timer overflow (not enabled)
        jmp     start           ; 0008h USB endpoints (not enabled)
        jmp     changed         ; 000Ah port pin change

start:  mov     a, 0E0h
        mov     psp, a
        mov     a, 0
        mov     [edges], a
        mov     a, 0FFh         ; latches at 1: the pins are inputs with their pull-ups
        iowr    P1_DATA
        mov     a, 01h          ; only P1.0 interrupts
        iowr    P1_IE
        mov     a, PORT
        iowr    GLOBAL_IE
        ei
wait:   iowr    WDT_CLR
        mov     a, [edges]
        cmp     a, EDGES
        jnz     wait
        di
        iord    P1_DATA         ; the pins' levels
        mov     [level], a
done:   halt
        jmp     done

changed:
        inc     [edges]
        reti
