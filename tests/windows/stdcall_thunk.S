/* CallStdcall: calls a __stdcall function the way a careless caller may,
   and measures what the callee did to the stack.

   uint32_t __cdecl CallStdcall(const void *fn, const uint32_t *args,
                                int count, int pad, int32_t *stackDelta);

   The stack is aligned to 16 and then lowered by pad bytes before the count
   argument words are pushed, right to left, so the test chooses the
   alignment that the callee sees. *stackDelta receives esp after the call
   minus esp before the pushes: 0 when the callee removed exactly its own
   arguments, as __stdcall requires. Returns the callee's eax. */
        .text
        .globl  _CallStdcall
        .def    _CallStdcall; .scl 2; .type 32; .endef
_CallStdcall:
        pushl   %ebp
        movl    %esp, %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        andl    $-16, %esp
        subl    20(%ebp), %esp          /* pad */
        movl    %esp, %ebx              /* esp before the pushes; callee-saved */
        movl    16(%ebp), %ecx          /* count */
        movl    12(%ebp), %esi          /* args */
1:      testl   %ecx, %ecx
        jz      2f
        decl    %ecx
        pushl   (%esi,%ecx,4)
        jmp     1b
2:      call    *8(%ebp)
        movl    %esp, %ecx
        subl    %ebx, %ecx
        movl    24(%ebp), %edx
        movl    %ecx, (%edx)
        leal    -12(%ebp), %esp
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        ret
