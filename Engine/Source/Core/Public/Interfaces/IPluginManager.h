// IPluginManager: the plugins of the project (folders under Plugins/ holding a .uplugin descriptor).
#pragma once

#include "Containers/Array.h"
#include "Containers/UnrealString.h"
#include "CoreTypes.h"
#include "Internationalization/Text.h"
#include "Templates/SharedPointer.h"
#include "UObject/NameTypes.h"

struct FModuleDescriptor
{
	FName Name;
	FString Type;
	FString LoadingPhase;
};

// The parts of a .uplugin file this engine reads.
struct FPluginDescriptor
{
	int32 FileVersion = 0;
	int32 Version = 0;
	FString VersionName;
	FString FriendlyName;
	FString Description;
	FString Category;
	FString CreatedBy;
	bool bCanContainContent = false;
	TArray<FModuleDescriptor> Modules;

	// Reads a descriptor from its JSON text; false with a reason when it is not one.
	bool Read(const FString& Text, FText& OutFailReason);
	bool Load(const FString& FileName, FText& OutFailReason);
};

class IPlugin
{
public:
	virtual ~IPlugin() = default;
	virtual const FString& GetName() const = 0;
	virtual const FString& GetFriendlyName() const = 0;
	virtual FString GetDescriptorFileName() const = 0;
	virtual FString GetBaseDir() const = 0;
	virtual FString GetContentDir() const = 0;
	virtual const FPluginDescriptor& GetDescriptor() const = 0;
	virtual bool IsEnabled() const = 0;
};

class IPluginManager
{
public:
	virtual ~IPluginManager() = default;
	static IPluginManager& Get();

	// The plugin of that name (ignoring case), or null.
	virtual TSharedPtr<IPlugin> FindPlugin(const FString& Name) = 0;
	virtual TArray<TSharedRef<IPlugin>> GetDiscoveredPlugins() = 0;
	virtual TArray<TSharedRef<IPlugin>> GetEnabledPlugins() = 0;
	// Looks at the project's Plugins/ folder again (after the project folder changed, in tests).
	virtual void RefreshPluginsList() = 0;
};
