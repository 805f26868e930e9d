; sum.asm - adds the four bytes of a ROM table into a 16-bit RAM variable with a subroutine from an
; included library (sum_lib.inc) and a macro that clears the variable. Assemble it in this folder
; ("marlox -s sum"): INCLUDE names are relative to the working directory.
; Result: RAM 00h-01h (sum) = E7h 01h (90h + 80h + 70h + 07h = 01E7h, low byte first), X = 4;
; the CPU halts at "done".

COUNT:  equ     4

        cpu     89601

        macro   clear16 variable
        mov     a, 0
        mov     [variable], a
        mov     [variable+1], a
        endm

        dseg
sum:    blkw    1
        cseg

start:  mov     a, 0E0h         ; program stack for CALL and RET
        mov     psp, a
        clear16 sum
        mov     x, 0
next:   call    add_entry
        inc     x
        mov     a, x
        cmp     a, COUNT
        jnz     next
done:   halt
        jmp     done

        include "sum_lib.inc"
