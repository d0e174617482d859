/* Links the editor's picture pack (written by tools/editor_pictures at build time) into read-only
   data; editor/pictures/Pictures.cpp reads its index. .incbin keeps the PNG bytes out of the
   compiler. Hidden symbols: a plug-in must not export them. */
#ifndef GT_EDITOR_PICTURES_PACK
#error "GT_EDITOR_PICTURES_PACK must name the generated picture pack"
#endif

__asm__(".section .rodata.gt_editor_pictures,\"a\",@progbits\n"
        ".balign 16\n"
        ".globl gt_editor_pictures_pack\n"
        ".hidden gt_editor_pictures_pack\n"
        ".type gt_editor_pictures_pack, @object\n"
        "gt_editor_pictures_pack:\n"
        ".incbin \"" GT_EDITOR_PICTURES_PACK "\"\n"
        ".size gt_editor_pictures_pack, . - gt_editor_pictures_pack\n"
        ".globl gt_editor_pictures_pack_end\n"
        ".hidden gt_editor_pictures_pack_end\n"
        ".type gt_editor_pictures_pack_end, @object\n"
        "gt_editor_pictures_pack_end:\n"
        ".byte 0\n"
        ".previous\n");
