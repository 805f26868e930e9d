// DEFINE and conditional assembly (IF, IFDEF, IFNDEF, ELSE, ENDIF) over the 32-level state stack.
#include "assembler/expression.h"
#include "assembler/handlers.h"
#include "assembler/session.h"

namespace marlox {
namespace {

// True when the current level is off: slot conditionalDepth of the stack holds whether that level
// assembles. Slot 0 is set true at each pass start and stands for the outer code, so at depth 0
// this is always false.
bool insideDisabledBranch(const Session& session) {
    return session.conditionalDepth >= 1 &&
           !session.conditionStack[static_cast<std::size_t>(session.conditionalDepth)];
}

void openLevel(Session& session, bool enabled) {
    // The push is refused before the increment, so the deepest usable level is kConditionLevels -
    // 1. fatal throws, so the depth is left unchanged.
    if (session.conditionalDepth + 1 >= Session::kConditionLevels) {
        session.diagnostics.fatal("Conditional assembly nested deeper than %d levels.",
                                  Session::kConditionLevels - 1);
    }
    ++session.conditionalDepth;
    session.conditionStack[static_cast<std::size_t>(session.conditionalDepth)] = enabled;
}

} // namespace

void directiveDefine(Session& session) {
    std::string name(session.lexer.readToken(true));
    if (name.empty()) {
        session.diagnostics.error("Missing token to define");
        listComment(session);
        return;
    }
    DefineSymbol& symbol = session.defines.define(name, session.pass);
    // define never changes the origin of an existing symbol, so a name first met in IFDEF/IFNDEF
    // stays Referenced and is caught here once it is defined later.
    if (session.pass == 2 && symbol.origin == DefineSymbol::Origin::Referenced) {
        session.diagnostics.suppressibleWarning(
            "Symbol %s defined after previous reference in an IFDEF/IFNDEF directive", name.c_str());
    }
    listComment(session);
}

void conditionalIf(Session& session) {
    // Inside a disabled branch the IF's expression is neither evaluated nor listed, but the level
    // it pushes still needs its own ENDIF.
    if (insideDisabledBranch(session)) {
        return openLevel(session, false);
    }
    listComment(session);
    bool condition = false;
    if (session.assemblyEnabled) {
        Evaluation result = evaluate(session);
        // Pass 1 normally reports nothing, so ForceReport lifts the report flag for this one
        // warning. The unresolved value still decides the branch.
        if (!result.resolved && session.pass == 1) {
            Diagnostics::ForceReport force(session.diagnostics);
            session.diagnostics.warning("Conditional assembly expression must be resolved without forward "
                                        "reference.  Conditional assembly branch may be invalid.");
        }
        condition = result.value != 0;
    }
    // A false condition turns assembly off. A true one leaves assemblyEnabled as it was, and that
    // state becomes the new level.
    if (!condition) {
        session.assemblyEnabled = false;
    }
    openLevel(session, session.assemblyEnabled);
}

void conditionalIfdef(Session& session, bool wantDefined) {
    if (insideDisabledBranch(session)) {
        return openLevel(session, false);
    }
    listComment(session);
    std::string name(session.lexer.readToken(true));
    DefineSymbol* symbol = session.defines.find(name);
    // An unknown name is recorded as Referenced with no defined flags, so it tests as undefined
    // here and a later DEFINE of it warns in pass 2.
    if (!symbol) {
        symbol = &session.defines.reference(name, session.pass);
    }
    bool defined = symbol->defined(session.pass);
    if (defined != wantDefined) {
        session.assemblyEnabled = false;
    }
    openLevel(session, session.assemblyEnabled);
}

void conditionalElse(Session& session) {
    if (session.conditionalDepth < 1) {
        session.diagnostics.error("ELSE Directive without an IF");
        listDirective(session);
        return;
    }
    const std::size_t depth = static_cast<std::size_t>(session.conditionalDepth);
    // ELSE toggles the branch only when the enclosing level assembles. For example, after IF 0 at
    // the top, slot 0 is true, so assemblyEnabled flips from false to true. Under a disabled
    // parent both stay false.
    if (session.conditionStack[depth - 1]) {
        listComment(session);
        session.assemblyEnabled = !session.assemblyEnabled;
        session.conditionStack[depth] = session.assemblyEnabled;
    } else {
        session.assemblyEnabled = false;
        session.conditionStack[depth] = false;
    }
}

void conditionalEndif(Session& session) {
    // The depth is decremented first and an unmatched ENDIF is clamped back to 0, so the stack
    // index stays valid. Assembly state then returns to that of the enclosing level.
    --session.conditionalDepth;
    if (session.conditionalDepth < 0) {
        session.conditionalDepth = 0;
        session.diagnostics.error("ENDIF Directive without an IF");
    }
    session.assemblyEnabled = session.conditionStack[static_cast<std::size_t>(session.conditionalDepth)];
    if (session.assemblyEnabled) {
        listComment(session);
    }
}

} // namespace marlox
