// Console variables: named int32 and float settings with help texts, found and set by name (ignoring case)
// and read atomically from any thread. TAutoConsoleVariable registers one when statics are initialised;
// the registry is built on first use, so registration order between files does not matter.
#pragma once

#include <type_traits>

#include "Containers/Array.h"
#include "Containers/UnrealString.h"
#include "CoreTypes.h"

enum EConsoleVariableFlags : uint32
{
	ECVF_Default = 0x0,
	ECVF_Cheat = 0x1,
	ECVF_ReadOnly = 0x4,
	ECVF_Unregistered = 0x8,
	ECVF_RenderThreadSafe = 0x20,
	ECVF_Scalability = 0x40,
	ECVF_SetByConstructor = 0x00000000,
	ECVF_SetByCode = 0x0b000000,
	ECVF_SetByCommandline = 0x07000000,
	ECVF_SetByConsole = 0x0d000000,
};

class IConsoleObject
{
public:
	virtual ~IConsoleObject() = default;
	virtual const TCHAR* GetHelp() const = 0;
	virtual void SetHelp(const TCHAR* Help) = 0;
	virtual EConsoleVariableFlags GetFlags() const = 0;
	virtual class IConsoleVariable* AsVariable() { return nullptr; }
};

class IConsoleVariable : public IConsoleObject
{
public:
	// Sets the value from text ("4", "0.5"); text that is not a number sets 0.
	virtual void Set(const TCHAR* InValue, EConsoleVariableFlags SetBy = ECVF_SetByCode) = 0;
	virtual int32 GetInt() const = 0;
	virtual float GetFloat() const = 0;
	virtual FString GetString() const = 0;
	bool GetBool() const { return GetInt() != 0; }
	virtual bool IsVariableInt() const = 0;
	virtual bool IsVariableFloat() const = 0;
	IConsoleVariable* AsVariable() override { return this; }

	void Set(int32 InValue, EConsoleVariableFlags SetBy = ECVF_SetByCode) { Set(*FString::Printf("%d", InValue), SetBy); }
	void Set(float InValue, EConsoleVariableFlags SetBy = ECVF_SetByCode) { Set(*FString::Printf("%.9g", InValue), SetBy); }
	void Set(bool InValue, EConsoleVariableFlags SetBy = ECVF_SetByCode) { Set(InValue ? 1 : 0, SetBy); }
};

class IConsoleManager
{
public:
	virtual ~IConsoleManager() = default;
	static IConsoleManager& Get();

	// Registers a variable, or returns the one already registered under that name.
	virtual IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, int32 DefaultValue, const TCHAR* Help,
													  uint32 Flags = ECVF_Default) = 0;
	virtual IConsoleVariable* RegisterConsoleVariable(const TCHAR* Name, float DefaultValue, const TCHAR* Help,
													  uint32 Flags = ECVF_Default) = 0;
	// Removes the name; the variable object itself stays valid for whoever still holds it.
	virtual void UnregisterConsoleObject(IConsoleObject* Object, bool bKeepState = true) = 0;
	virtual IConsoleVariable* FindConsoleVariable(const TCHAR* Name, bool bTrackFrequentCalls = true) const = 0;
	virtual IConsoleObject* FindConsoleObject(const TCHAR* Name, bool bTrackFrequentCalls = true) const = 0;
	// Names of the registered variables, in registration order.
	virtual TArray<FString> GetConsoleVariableNames() const = 0;
	// "name value" sets a variable; false when the name is unknown or the text has no value.
	virtual bool ProcessUserConsoleInput(const TCHAR* Input) = 0;
};

template <typename T>
class TAutoConsoleVariable
{
	static_assert(std::is_same_v<T, int32> || std::is_same_v<T, float>, "Console variables are int32 or float");
	IConsoleVariable* Variable;

public:
	TAutoConsoleVariable(const TCHAR* Name, const T& DefaultValue, const TCHAR* Help, uint32 Flags = ECVF_Default)
		: Variable(IConsoleManager::Get().RegisterConsoleVariable(Name, DefaultValue, Help, Flags))
	{
	}
	~TAutoConsoleVariable() { IConsoleManager::Get().UnregisterConsoleObject(Variable); }
	TAutoConsoleVariable(const TAutoConsoleVariable&) = delete;
	TAutoConsoleVariable& operator=(const TAutoConsoleVariable&) = delete;

	T GetValueOnAnyThread() const
	{
		if constexpr (std::is_same_v<T, int32>)
			return Variable->GetInt();
		else
			return Variable->GetFloat();
	}
	T GetValueOnGameThread() const { return GetValueOnAnyThread(); }
	IConsoleVariable& AsVariable() { return *Variable; }
	const IConsoleVariable& AsVariable() const { return *Variable; }
	IConsoleVariable* operator->() const { return Variable; }
};
