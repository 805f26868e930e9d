; step_calls.asm - a loop that calls a short subroutine: stepping over it meets a CALL every other step.
        cpu     89601
        cseg
start:  mov     a, 0E0h         ; program stack for CALL and RET
        mov     psp, a
        mov     a, 0
loop:   call    bump
        jmp     loop
bump:   inc     a
        ret
