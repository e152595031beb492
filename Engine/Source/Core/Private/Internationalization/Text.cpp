/*
 * Supplies the shared empty text and stream output for FText.
 */
#include "Internationalization/Text.h"

#include <ostream>

const FText& FText::GetEmpty()
{
	static const FText Empty;
	return Empty;
}

std::ostream& operator<<(std::ostream& Stream, const FText& Text)
{
	return Stream << Text.ToString();
}
