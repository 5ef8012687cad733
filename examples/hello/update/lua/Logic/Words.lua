-- The words on the screen. The content update brings a new copy of this file.
Words = {
  greeting = "Hello, world",
  content = "2",
  tapped = "Tapped! (updated content)",
}
