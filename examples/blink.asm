; blink.asm - blinks pin P0.0 from the timer: the overflow interrupt (every 65.536 ms at 12 MHz) toggles
; the pin and clears the watchdog, while the main program only waits with interrupts enabled. After
; BLINKS toggles the program halts, so a script can check it. Run it with "watchdog enable": a handler
; that forgot to clear the watchdog would reset the chip after 131 ms and never get there.
; Result: RAM 00h (toggles) = 05h, IO 00h (P0_DATA) = 01h; the CPU halts at "done".

P0_DATA:   equ     00h
P0_MODE0:  equ     0Ah             ; with P0_MODE1 = 0: bit 1 makes that pin a push-pull output
GLOBAL_IE: equ     20h
WDT_CLR:   equ     26h
OVERFLOW:  equ     04h             ; GLOBAL_IE bit of the timer overflow interrupt
BLINKS:    equ     5

        cpu     89601
        dseg
toggles: blkb   1
        cseg

; The vectors: reset, then one JMP per interrupt source.
        jmp     start           ; 0000h reset
        jmp     start           ; 0002h USB bus reset (not enabled)
        jmp     start           ; 0004h tick (not enabled)
        jmp     overflow        ; 0006h timer overflow
        jmp     start           ; 0008h USB endpoints (not enabled)
        jmp     start           ; 000Ah port pin change (not enabled)

start:  iowr    WDT_CLR         ; a full watchdog period until the first overflow clears it again
        mov     a, 0E0h         ; program stack: calls and interrupts
        mov     psp, a
        mov     a, 0D0h         ; data stack: PUSH and POP
        swap    a, dsp
        mov     a, 0
        mov     [toggles], a
        iowr    P0_DATA         ; the pin starts low
        mov     a, 01h
        iowr    P0_MODE0        ; P0.0 drives its latch
        mov     a, OVERFLOW
        iowr    GLOBAL_IE
        ei
wait:   mov     a, [toggles]
        cmp     a, BLINKS
        jnz     wait
        di
done:   halt
        jmp     done

; overflow: toggles P0.0 and clears the watchdog; RETI gives back the flags and enables interrupts.
overflow:
        push    a
        iord    P0_DATA
        xor     a, 01h
        iowr    P0_DATA
        iowr    WDT_CLR
        inc     [toggles]
        pop     a
        reti
