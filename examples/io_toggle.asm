; io_toggle.asm - writes 55h and AAh alternately to IO port 10h, eight writes in all, counting them in
; RAM; then reads the port back.
; Result: IO port 10h = AAh, RAM 00h (writes) = 08h, RAM 01h (pattern) = 55h (the next one to write),
; RAM 02h (readback) = the value read from port 10h; the CPU halts at "done".

PORT:   equ     10h
WRITES: equ     8

        cpu     89601
        dseg
writes:  blkb   1
pattern: blkb   1
readback: blkb  1
        cseg

start:  mov     a, 0
        mov     [writes], a
        mov     a, 55h
        mov     [pattern], a
toggle: mov     a, [pattern]
        iowr    PORT
        xor     a, 0FFh         ; 55h <-> AAh
        mov     [pattern], a
        inc     [writes]
        mov     a, [writes]
        cmp     a, WRITES
        jnz     toggle
        iord    PORT
        mov     [readback], a
done:   halt
        jmp     done
