// TDataModule: module registration and the children the writer nests inside it.
#include "platform/rtl/DataModule.h"

#include "platform/rtl/Application.h"

namespace orvan {

TDataModule::TDataModule(TComponent* AOwner) : TComponent(AOwner) {
    Application->AddModule(this);
}

TDataModule::~TDataModule() {
    Destroying();
    Application->RemoveModule(this);
}

void TDataModule::GetChildren(const std::function<void(TComponent* Child)>& Proc, TComponent* Root) {
    (void)Root;
    for (int I = 0; I < ComponentCount(); ++I) {
        TComponent* C = Components(I);
        TComponent* Parent = C->GetParentComponent();
        if (!Parent || Parent == this) Proc(C);
    }
}

namespace {
// In this file, so that a program linked against the static archive registers the class with it.
const TClassInfo* const Registered = RegisterClass<TDataModule, TComponent>();
} // namespace

} // namespace orvan
