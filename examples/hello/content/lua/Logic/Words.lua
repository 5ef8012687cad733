-- The words on the screen. The content update brings a new copy of this file.
Words = {
  greeting = "Hello, world",
  content = "1",
  tapped = "You tapped the button",
}
