// The session-wide record of server statement numbers: numbers of dropped statements are handed to the
// library again by the next prepare of any statement of the same session.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/rtl/Export.h"

namespace orvan {

class TAsaSession;

// One statement number known to the pool; taken while a prepared statement holds it.
class ORVAN_API TAsaStatement {
public:
    explicit TAsaStatement(int AStatement) : FStatement(AStatement) {}
    int Statement() const { return FStatement; }
    bool Taken() const { return FTaken; }
    void SetTaken(bool Value) { FTaken = Value; }

private:
    int FStatement;
    bool FTaken = true;
};

// Owned by its session and used from the session's thread, like the session itself. Libraries of
// generation 5 and older number statements themselves, so there the pool stays empty and Next is 0.
class ORVAN_API TAsaStatementPool {
public:
    TAsaStatementPool(TAsaSession* AOwner, int InitMaxStatements);
    ~TAsaStatementPool();
    TAsaStatementPool(const TAsaStatementPool&) = delete;
    TAsaStatementPool& operator=(const TAsaStatementPool&) = delete;

    // Forgets every number, last first.
    void Clear();
    // The first entry with Number, or nullptr.
    TAsaStatement* Find(int Number) const;
    // The first number that is not taken, in the order first used; 0 when none.
    int Next() const;
    // Marks Number taken; an unknown number is recorded (only from generation 6 on).
    void Use(int Number);
    // Marks Number free; an unknown number is ignored.
    void Drop(int Number);
    int Count() const { return static_cast<int>(FItems.size()); }

private:
    TAsaSession* FOwner;
    std::vector<std::unique_ptr<TAsaStatement>> FItems;
};

} // namespace orvan
