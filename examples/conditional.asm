; conditional.asm - one source for CPU families A and B. IFDEF BCPU assembles the family-B register
; moves; the ELSE branch the family-A way through RAM. As it stands it selects product 89601 (family B);
; "marlox conditional -p86801" assembles the family-A branch for product 86801.
; Result: RAM 00h (source) = 5Ah, RAM 01h (copy) = 5Ah, X = 5Ah, A = 5Ah; the CPU halts at "done".

        ifndef  ACPU
        ifndef  BCPU
        cpu     89601           ; no product on the command line: family B
        endif
        endif

        dseg
source: blkb    1
copy:   blkb    1
        cseg

start:  mov     a, 5Ah
        mov     [source], a
        ifdef   BCPU
        mov     x, a            ; family B: register to register
        mov     a, x
        else
        mov     x, [source]     ; family A: both registers from RAM
        mov     a, [source]
        endif
        mov     [copy], a
done:   halt
        jmp     done
