import _ondrel as ondrel

EXPECTED = (
    "###### Deep\n\n"
    "# Plain\n\n"
    "~~**bold**~~[site](https://example.org)logo ![remote](https://example.org/a.png)[^1]\\\n"
    "$x^2$[x] [ ] nul\x00inside\n\n"
    "- iv. one\n"
    "- 1-a) two\n\n"
    "| A | B |\n"
    "| --- | --- |\n"
    "|  |  |\n"
    "| C |  |\n\n"
    "> quoted\n\n"
    "```\n\n```\n\n"
    "```python\nprint(1)\n```\n\n"
    "---\n\n"
    "$$\n\\frac{1}{2}\n$$\n\n"
    "[^1]: note\n"
)


def test_sample_document_renders_through_the_conversion_renderer():
    assert ondrel._sample_markdown() == EXPECTED


def test_rendering_is_repeatable():
    assert ondrel._sample_markdown() == ondrel._sample_markdown()
