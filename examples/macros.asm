; macros.asm - a small macro library: "store" puts a constant into RAM, "add16" adds a 16-bit constant
; to a 16-bit RAM variable (low byte first), "countdown" runs a loop with a macro-local label (each
; expansion gets its own label: again#1, again#2).
; Result: RAM 00h-01h (total) = 43h 21h (1234h + 0F0Fh = 2143h), RAM 02h (ticks) = 08h (5 + 3 loops),
; RAM 03h (counter) = 00h; the CPU halts at "done".

        cpu     89601

        macro   store addr, value
        mov     a, value
        mov     [addr], a
        endm

        macro   add16 dest, constant
        mov     a, [dest]
        add     a, >constant    ; low byte, carry out
        mov     [dest], a
        mov     a, [dest+1]
        adc     a, <constant    ; high byte with the carry
        mov     [dest+1], a
        endm

        macro   countdown counter, times
        store   counter, times
again:  inc     [ticks]
        mov     a, [counter]
        sub     a, 1
        mov     [counter], a
        jnz     again
        endm

        dseg
total:  blkw    1
ticks:  blkb    1
counter: blkb   1
        cseg

start:  store   total, 34h
        store   total+1, 12h
        store   ticks, 0
        add16   total, 0F0Fh
        countdown counter, 5
        countdown counter, 3
done:   halt
        jmp     done
