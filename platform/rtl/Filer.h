// Component streaming: TWriter writes a component tree as the text form format (object Name: TClass
// ... end), TReader reads it back, creating the components, binding links and events by name and
// calling Loaded once per component; and the helpers that save a whole owner to a stream or a file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/rtl/Export.h"
#include "platform/rtl/Strings.h"

namespace orvan {

class TStream;
class TClassInfo;
class TCollection;
class TEventHandlers;
class TPropInfo;

using TReaderProc = std::function<void(TReader& Reader)>;
using TWriterProc = std::function<void(TWriter& Writer)>;
using TStreamProc = std::function<void(TStream& Stream)>;

// What TReader and TWriter share: the root being filed, the ancestor of the object whose properties
// are being filed, and the declaration of defined properties.
class ORVAN_API TFiler : public TObject {
public:
    // Declares a property read and written through the filer's primitives. The writer calls WriteData
    // when HasData is true; the reader calls ReadData when the text has a property of that name.
    virtual void DefineProperty(const String& Name, const TReaderProc& ReadData, const TWriterProc& WriteData,
                                bool HasData) = 0;
    // Declares a binary property: WriteData fills a stream that is stored as a hex block in braces;
    // ReadData gets a stream over the bytes read back (position 0).
    virtual void DefineBinaryProperty(const String& Name, const TStreamProc& ReadData,
                                      const TStreamProc& WriteData, bool HasData) = 0;
    // The root component of the tree being filed.
    TComponent* Root() const { return FRoot; }
    // Writing: the ancestor's counterpart of the object whose properties are being written (same class;
    // write only what differs from it), or nullptr when there is no ancestor. Reading: nullptr.
    const TPersistent* Ancestor() const { return FAncestor; }

protected:
    TComponent* FRoot = nullptr;
    const TPersistent* FAncestor = nullptr;
};

// Writes a component tree to a stream as UTF-8 text, two blanks of indentation per level:
//
//   object Module1: TDataModule
//     object Session1: TAsaSession
//       LoginUser = 'DBA'
//       ServerType = stServer
//       Strings.Strings = (
//         'a'
//         'b')
//       Params.Data = {
//         01FFFF7F00000000}
//     end
//   end
//
// A published property is written when its stored condition holds and its value differs from the
// ancestor's (with an ancestor) or from its default (without). Strings are quoted with ', a quote is
// doubled and control characters are written as #n; links are the target's name ("Session1", or
// "Module2.Session1" for a component of another module); events are the handler's name.
class ORVAN_API TWriter : public TFiler {
public:
    explicit TWriter(TStream& Stream);
    ~TWriter() override;

    // Root with its properties and, nested, the components Root->GetChildren hands over (recursively).
    void WriteRootComponent(TComponent* Root);
    // The same, writing only what differs from Ancestor (an instance of Root's class or a base of it):
    // components Ancestor has by the same name are written as "inherited Name: TClass" with their
    // differences; the others as "object".
    void WriteDescendent(TComponent* Root, TComponent* Ancestor);
    // The properties of the component being written, then its children (TComponent::WriteState).
    void WriteData(TComponent* Instance);

    // Primitives for DefineProperty's write procedures. Outside a list one value is the property's value;
    // between WriteListBegin and WriteListEnd each is one element.
    void WriteInteger(std::int64_t Value);
    void WriteUInt64(std::uint64_t Value);
    void WriteFloat(double Value);
    void WriteBoolean(bool Value);
    void WriteString(const String& Value);
    void WriteIdent(const String& Value);
    void WriteListBegin();
    void WriteListEnd();

    void DefineProperty(const String& Name, const TReaderProc& ReadData, const TWriterProc& WriteData,
                        bool HasData) override;
    void DefineBinaryProperty(const String& Name, const TStreamProc& ReadData, const TStreamProc& WriteData,
                              bool HasData) override;

    // The name a link to Target is written as, relative to the root being written (OfAncestor: relative
    // to the ancestor's root); empty when Target is none or cannot be named.
    String ReferenceName(const TComponent* Target, bool OfAncestor) const;
    // Internal to the typed properties: the set and binary forms.
    void WriteSetNames(const std::vector<String>& Names);
    void WriteBinary(const TBytes& Bytes);

private:
    void WriteComponent(TComponent* Instance, TComponent* Ancestor);
    void WriteProperties(TPersistent* Instance, const TPersistent* Ancestor, const String& Prefix);
    void WriteCollectionProperty(const String& Name, TCollection& Collection, const TCollection* Ancestor);
    String CollectionText(TCollection& Collection);
    void BeginProperty(const String& Name);
    void EndProperty();
    void BeginValue();
    void Put(const String& Text);
    void NewLine();
    String Indent() const;

    TStream& FStream;
    // The text is collected and handed to the stream in one piece at the end, so that a component that
    // cannot be written leaves nothing half-written behind it.
    String FBuffer;
    TComponent* FAncestorRoot = nullptr;
    TComponent* FAncestorComponent = nullptr; // the ancestor of the component being written
    String FPrefix;                           // "Prop." while the properties of a nested object are written
    int FLevel = 0;                           // nesting of objects and collection items
    int FListDepth = 0;
    bool FValueWritten = false; // the property being written has its value (outside lists)
};

// Reads the text form format. The whole text is parsed before anything is created, so a malformed
// text (truncated, an odd hex block, a stray character) fails before any component exists. Then the
// root is made (or the given one used), each nested object is created with the root as owner (or, for
// "inherited", found among the root's components) and the enclosing component as its parent
// (SetParentComponent), so that every name is the root's; properties are set while the components are
// in csLoading and csReading, links are resolved once everything is read (names within the root, then
// "Module.Name" across the application's modules), and Loaded is called once per component, in the
// order they were read, the root last. Every failure raises EReadError (EClassNotFound for an unknown
// class) naming the line; a failed read frees the components it created and leaves the others out of
// the loading states.
class ORVAN_API TReader : public TFiler {
public:
    explicit TReader(TStream& Stream);
    ~TReader() override;

    // Reads into Root, or, when Root is none, creates the root of the text's class with Owner as owner.
    // Answers the root.
    TComponent* ReadRootComponent(TComponent* Root, TComponent* Owner = nullptr);
    // The properties and nested objects of the object being read into Instance (TComponent::ReadState).
    void ReadData(TComponent* Instance);

    // Primitives for DefineProperty's read procedures; each raises EReadError when the value there is
    // of another kind. Inside a list each reads the next element.
    std::int64_t ReadInteger();
    std::uint64_t ReadUInt64();
    double ReadFloat();
    bool ReadBoolean();
    String ReadString();
    String ReadIdent();
    void ReadListBegin();
    bool EndOfList() const;
    void ReadListEnd();

    void DefineProperty(const String& Name, const TReaderProc& ReadData, const TWriterProc& WriteData,
                        bool HasData) override;
    void DefineBinaryProperty(const String& Name, const TStreamProc& ReadData, const TStreamProc& WriteData,
                              bool HasData) override;

    // The handler table of the root (TComponent::EventHandlers), or nullptr.
    const TEventHandlers* Handlers() const;
    // Links are set once every component is read.
    void AddFixup(TPersistent& Instance, const TPropInfo& Prop, const String& Name);
    // Raises EReadError "Line N: Msg" for the line of the value being read.
    [[noreturn]] void Error(const String& Msg) const;
    // Internal to the typed properties.
    std::vector<String> ReadSetNames();
    int CurrentLine() const;

    struct TNode;
    struct TValue;

private:
    struct TFixup;
    TComponent* CreateComponent(const TClassInfo& Info, TComponent* Owner, int Line);
    void StartLoading(TComponent* C);
    void SetComponentName(TComponent& C, const TNode& Node);
    void ReadComponentNode(const TNode& Node, TComponent* Instance);
    TComponent* ReadChild(const TNode& Node, TComponent* Parent);
    void ReadProperty(TPersistent& Instance, const String& Path, const TValue& Value, int Line,
                      const String& FullName);
    void ReadCollection(TCollection& Collection, const TValue& Value, const String& FullName);
    void ApplyValue(const String& FullName, const TValue& Value, int Line,
                    const std::function<void()>& Apply);
    [[noreturn]] void WrapCurrent(int Line);
    const TValue& NextValue(const char* Expected);
    void ResolveFixups();
    TComponent* FindReference(const String& Name) const;
    [[noreturn]] void ErrorAt(int Line, const String& Msg) const;

    TStream& FStream;
    std::unique_ptr<TNode> FTree;
    const TNode* FNode = nullptr;                              // the object whose properties ReadData reads
    const TValue* FValue = nullptr;                            // the property value being read
    bool FValueTaken = false;                                  // outside a list: the value was read
    std::vector<std::pair<const TValue*, std::size_t>> FLists; // open lists and the next element
    String FObjectName;                                        // the component being read, for messages
    String FPropPath; // "Session1.ServerType" while a property is read
    String FPropName; // the defined property looked for
    bool FPropFound = false;
    int FPropLine = 0;
    std::vector<TFixup> FFixups;
    std::vector<TComponent*> FLoaded;  // read in this order; the root first
    std::vector<TComponent*> FCreated; // made by this reader, freed when the read fails
    mutable bool FRaised = false;      // an error with a line was raised (it is not wrapped again)
};

// Saves Instance (its properties and nested children) to the stream / file as text.
ORVAN_API void WriteComponentRes(TStream& Stream, TComponent* Instance);
ORVAN_API void WriteComponentResFile(const String& FileName, TComponent* Instance);
// Reads a saved component back into Instance, or, when Instance is none, creates it (owned by Owner);
// answers the component read.
ORVAN_API TComponent* ReadComponentRes(TStream& Stream, TComponent* Instance, TComponent* Owner = nullptr);
ORVAN_API TComponent* ReadComponentResFile(const String& FileName, TComponent* Instance,
                                           TComponent* Owner = nullptr);
// The text form of a component, and a component read from text (for tests, tools and diffs).
ORVAN_API String ComponentToText(TComponent* Instance, TComponent* Ancestor = nullptr);
ORVAN_API TComponent* TextToComponent(const String& Text, TComponent* Instance, TComponent* Owner = nullptr);

} // namespace orvan
