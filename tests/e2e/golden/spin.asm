; spin.asm - loads A and X, then jumps to itself for ever: whenever the host stops it, PC is at "spin"
; and the registers are as loaded, so "stop" on the running target has a fixed answer.

        cpu     89601
start:  mov     a, 5Ah
        mov     x, 0A5h
spin:   jmp     spin
