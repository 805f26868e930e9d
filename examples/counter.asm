; counter.asm - counts a RAM byte from 0 up to LIMIT by calling a subroutine that also keeps a count
; of its calls. Both stacks are set up first: the program stack (return addresses) grows up from E0h,
; the data stack (PUSH/POP) grows down from D0h.
; Result: RAM 00h (count) = 0Ah, RAM 01h (calls) = 0Ah, A = 0Ah; the CPU halts at "done".

LIMIT:  equ     10

        cpu     89601
        dseg
count:  blkb    1
calls:  blkb    1
        cseg

start:  mov     a, 0E0h         ; program stack for CALL and RET
        mov     psp, a
        mov     a, 0D0h         ; data stack for PUSH and POP
        swap    a, dsp
        mov     a, 0
        mov     [count], a
        mov     [calls], a
loop:   call    bump
        mov     a, [count]
        cmp     a, LIMIT
        jnz     loop
done:   halt
        jmp     done

; bump: count += 1 and calls += 1; A is kept on the data stack.
bump:   push    a
        inc     [count]
        mov     a, [calls]
        add     a, 1
        mov     [calls], a
        pop     a
        ret
