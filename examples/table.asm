; table.asm - looks up the squares of 0 to 7 in a ROM table with INDEX and copies them to RAM 10h-17h.
; Result: RAM 10h-17h = 00 01 04 09 10 19 24 31 (hex); X = 8, A = 31h; the CPU halts at "done".

RESULT: equ     10h
COUNT:  equ     8

        cpu     89601
start:  mov     x, 0
next:   mov     a, x
        index   squares         ; A = ROM[squares + A]
        mov     [x+RESULT], a
        inc     x
        mov     a, x
        cmp     a, COUNT
        jnz     next
        mov     a, [RESULT+COUNT-1]
done:   halt
        jmp     done

squares: db     0, 1, 4, 9, 16, 25, 36, 49
