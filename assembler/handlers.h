#pragma once
// The statement handlers that the dispatch calls by keyword: directives, conditional assembly and the
// instruction encoder with its common emitter.
namespace marlox {

struct Session;

void directiveEqu(Session& session);
void directiveOrg(Session& session);
void directiveCseg(Session& session);
void directiveDseg(Session& session);
void directiveError(Session& session);
void directiveDataBytes(Session& session, int size, bool lowByteFirst); // DB (1), DW and DWL (2)
void directiveText(Session& session, bool unicode);                     // DS, DSU
void directiveCpu(Session& session);
void directiveBlock(Session& session, bool words); // BLKB, BLKW
void directiveXpage(Session& session, int mode);
void directiveFillrom(Session& session);
void directiveInclude(Session& session);

void directiveDefine(Session& session);
void conditionalIf(Session& session);
void conditionalIfdef(Session& session, bool wantDefined);
void conditionalElse(Session& session);
void conditionalEndif(Session& session);

// False when the text at the scan position is no mnemonic.
bool assembleInstruction(Session& session);
// The common emitter of instructions and of DB, DW and DWL; operand < 0 for none with a 1-byte size.
void emitInstruction(Session& session, int opcode, int operand, int size, int cycles);

// Pass-2 listing helpers.
void listDirective(Session& session);
void listComment(Session& session);

} // namespace marlox
